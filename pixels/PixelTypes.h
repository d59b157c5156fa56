// SPDX-License-Identifier: MIT
// The types the pixel transfer routines and their kernels share: a part's size and the status
// values of the upright copy.
#ifndef DXGICAPTURE_PIXELTYPES_H
#define DXGICAPTURE_PIXELTYPES_H

#include <windows.h>

struct PixelSize {
    int width;
    int height;
};

// Status of CopyUpright. A null pointer is reported before a size error.
enum : int {
    kPixelCopyOk = 0,
    kPixelCopySizeError = -6,  // width or height not positive; nothing copied
    kPixelCopyNullError = -8,  // source or destination null; nothing copied
};

#endif
