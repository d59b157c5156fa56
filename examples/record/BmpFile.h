// SPDX-License-Identifier: MIT
// BmpFile: a captured frame as a .bmp file.
//
// The engine's frame is already the pixel array of a top-down 24-bit DIB (B, G, R, rows padded
// to four bytes), so a file is a file header, an info header with a negative height, and the
// frame's bytes unchanged.
#ifndef RECORD_BMPFILE_H
#define RECORD_BMPFILE_H

#include <windows.h>

#include <string>

// Bytes per row of a 24-bit frame of this width.
int BmpStride(int width);
// Writes frame (BmpStride(width) * height bytes) to path, replacing any file there. Returns false
// with the system's error code in GetLastError() when the file cannot be written.
bool WriteBmp(const std::wstring& path, const BYTE* frame, int width, int height);

#endif
