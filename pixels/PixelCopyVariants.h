// SPDX-License-Identifier: MIT
// The variants of the pixel transfer routines, for tests and benchmarks: which ones this processor
// runs, and a switch that makes the routines of pixels/PixelCopy.h and pixels/ScRgbConvert.h run a
// given one until the default is restored. The switch is not synchronised: use it only while no copy runs.
#ifndef DXGICAPTURE_PIXELCOPYVARIANTS_H
#define DXGICAPTURE_PIXELCOPYVARIANTS_H

#include <vector>

enum class PixelCopyVariant {
    Plain,   // the plain byte loops (pixels/PixelCopyReference.h); what runs before the module is initialised
    Scalar,  // portable, four pixels per step through 32-bit words
    Ssse3,   // 128-bit vectors; needs SSSE3
    Avx2,    // 256-bit vectors; needs AVX2, F16C, FMA and an operating system that saves the 256-bit registers
};

// "plain", "scalar", "ssse3" or "avx2".
const char* PixelCopyVariantName(PixelCopyVariant variant);

// The variants this processor runs, from the plain loops up to the fastest.
std::vector<PixelCopyVariant> AvailablePixelCopyVariants();

// What InitPixelRoutines chooses on this processor.
PixelCopyVariant DefaultPixelCopyVariant();

// What the routines run now.
PixelCopyVariant ActivePixelCopyVariant();

// Makes the routines run `variant`; false, and nothing changed, if this processor cannot run it.
bool ForcePixelCopyVariant(PixelCopyVariant variant);

// Back to the default variant.
void RestorePixelCopyVariant();

#endif
