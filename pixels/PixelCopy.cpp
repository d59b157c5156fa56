// SPDX-License-Identifier: MIT
// The routines run through one table of function pointers. It starts out (constant-initialised,
// before any code of the module runs) with the plain loops; InitPixelRoutines puts in the fastest
// variant the processor and the operating system support.
#include "pixels/PixelCopy.h"

#include "frame/Check.h"

#include "pixels/PixelCopyReference.h"
#include "pixels/PixelCopyVariants.h"
#include "pixels/PixelKernels.h"
#include "pixels/ScRgbConvert.h"
#include "pixels/ScRgbConvertReference.h"
#include "pixels/ScRgbKernels.h"

#include <cpuid.h>

namespace {

struct PixelRoutines {
    int (*upright)(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size);
    void (*rotated90)(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
    void (*rotated180)(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
    void (*rotated270)(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height);
    void (*scRgb)(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height,
                  float scale);
};

template <const PixelKernels& K>
int UprightWith(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size) {
    return CopyUprightWith(K, src, srcPitch, dst, dstStride, size);
}
template <const PixelKernels& K>
void Rotated90With(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    CopyFromRotated90With(K, dst, src, srcPitch, dstStride, width, height);
}
template <const PixelKernels& K>
void Rotated180With(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    CopyFromRotated180With(K, dst, src, srcPitch, dstStride, width, height);
}
template <const PixelKernels& K>
void Rotated270With(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    CopyFromRotated270With(K, dst, src, srcPitch, dstStride, width, height);
}

template <const PixelKernels& K, const ScRgbKernels& C>
void ScRgbWith(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height,
               float scale) {
    ConvertScRgbForRotationWith(K, C, rotation, dst, src, srcPitch, dstStride, width, height, scale);
}

template <const PixelKernels& K, const ScRgbKernels& C>
constexpr PixelRoutines RoutinesWith() {
    return {UprightWith<K>, Rotated90With<K>, Rotated180With<K>, Rotated270With<K>, ScRgbWith<K, C>};
}

constexpr PixelRoutines kPlain = {CopyUprightPlain, CopyFromRotated90Plain, CopyFromRotated180Plain,
                                  CopyFromRotated270Plain, ConvertScRgbForRotationPlain};
// SSSE3 has no instruction for half floats: its variant converts with the portable kernel.
constexpr PixelRoutines kScalar = RoutinesWith<kScalarPixelKernels, kScalarScRgbKernels>();
constexpr PixelRoutines kSsse3 = RoutinesWith<kSsse3PixelKernels, kScalarScRgbKernels>();
constexpr PixelRoutines kAvx2 = RoutinesWith<kAvx2PixelKernels, kAvx2ScRgbKernels>();

PixelRoutines g_routines = kPlain;
PixelCopyVariant g_active = PixelCopyVariant::Plain;

const PixelRoutines& RoutinesOf(PixelCopyVariant variant) {
    switch (variant) {
        case PixelCopyVariant::Scalar: return kScalar;
        case PixelCopyVariant::Ssse3: return kSsse3;
        case PixelCopyVariant::Avx2: return kAvx2;
        case PixelCopyVariant::Plain: break;
    }
    return kPlain;
}

struct Processor {
    bool ssse3;
    bool avx2;
    bool f16c;
    bool fma;
};

// XCR0: which register states the operating system saves on a context switch.
unsigned long long ReadXcr0() {
    unsigned int lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

Processor Detect() {
    Processor p = {false, false, false, false};
    unsigned int a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return p;
    p.ssse3 = (c & bit_SSSE3) != 0;
    // AVX registers are usable only if the operating system saves their upper halves (XMM and
    // YMM state bits 1 and 2 of XCR0, readable once it has set OSXSAVE).
    const bool avx = (c & bit_AVX) != 0 && (c & bit_OSXSAVE) != 0 && (ReadXcr0() & 6u) == 6u;
    p.f16c = avx && (c & bit_F16C) != 0;  // VCVTPH2PS and the fused multiply-adds work on the same registers
    p.fma = avx && (c & bit_FMA) != 0;
    if (avx && __get_cpuid_count(7, 0, &a, &b, &c, &d)) p.avx2 = (b & bit_AVX2) != 0;
    return p;
}

// Asked anew each time (a few CPUID instructions): no guarded static to initialise while the
// loader runs DllMain.
bool Runs(PixelCopyVariant variant) {
    const Processor p = Detect();
    switch (variant) {
        case PixelCopyVariant::Plain:
        case PixelCopyVariant::Scalar: return true;
        case PixelCopyVariant::Ssse3: return p.ssse3;
        // The AVX2 variant hands small parts to SSSE3 and converts half floats with F16C and FMA
        // (every processor with AVX2 so far has both).
        case PixelCopyVariant::Avx2: return p.avx2 && p.ssse3 && p.f16c && p.fma;
    }
    return false;
}

void Use(PixelCopyVariant variant) {
    if (variant != PixelCopyVariant::Plain) PrepareSrgbTables();
    g_routines = RoutinesOf(variant);
    g_active = variant;
}

// What the routines' header promises of a part that is not empty: both pointers valid, and rows
// (of either direction) long enough for their pixels. A rotated copy's source is height pixels
// wide (90 and 270 degrees).
void CheckPart(const BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height,
               int srcPixelBytes, bool swapped) {
    if (width <= 0 || height <= 0) return;
    const long long srcWidth = swapped ? height : width;
    DXGICAPTURE_DCHECK(dst != nullptr && src != nullptr);
    DXGICAPTURE_DCHECK(dstStride >= 3LL * width || -static_cast<long long>(dstStride) >= 3LL * width);
    const long long srcRow = srcPixelBytes * srcWidth;
    DXGICAPTURE_DCHECK(srcPitch >= srcRow || -static_cast<long long>(srcPitch) >= srcRow);
}

}  // namespace

int CopyUpright(const BYTE* src, int srcPitch, BYTE* dst, int dstStride, PixelSize size) {
    return g_routines.upright(src, srcPitch, dst, dstStride, size);
}

void CopyFromRotated90(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    CheckPart(dst, src, srcPitch, dstStride, width, height, 4, true);
    g_routines.rotated90(dst, src, srcPitch, dstStride, width, height);
}

void CopyFromRotated180(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    CheckPart(dst, src, srcPitch, dstStride, width, height, 4, false);
    g_routines.rotated180(dst, src, srcPitch, dstStride, width, height);
}

void CopyFromRotated270(BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width, int height) {
    CheckPart(dst, src, srcPitch, dstStride, width, height, 4, true);
    g_routines.rotated270(dst, src, srcPitch, dstStride, width, height);
}

int CopyForRotation(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width,
                    int height) {
    switch (rotation) {
        case Rotation::Rotated90: CopyFromRotated90(dst, src, srcPitch, dstStride, width, height); break;
        case Rotation::Rotated180: CopyFromRotated180(dst, src, srcPitch, dstStride, width, height); break;
        case Rotation::Rotated270: CopyFromRotated270(dst, src, srcPitch, dstStride, width, height); break;
        case Rotation::Upright: return CopyUpright(src, srcPitch, dst, dstStride, PixelSize{width, height});
    }
    return kPixelCopyOk;
}

void ConvertScRgbForRotation(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width,
                             int height, float scale) {
    CheckPart(dst, src, srcPitch, dstStride, width, height, kScRgbPixelBytes, SwapsAxes(rotation));
    g_routines.scRgb(rotation, dst, src, srcPitch, dstStride, width, height, scale);
}

void InitPixelRoutines() { Use(DefaultPixelCopyVariant()); }

const char* PixelCopyVariantName(PixelCopyVariant variant) {
    switch (variant) {
        case PixelCopyVariant::Plain: return "plain";
        case PixelCopyVariant::Scalar: return "scalar";
        case PixelCopyVariant::Ssse3: return "ssse3";
        case PixelCopyVariant::Avx2: return "avx2";
    }
    return "unknown";
}

std::vector<PixelCopyVariant> AvailablePixelCopyVariants() {
    std::vector<PixelCopyVariant> variants;
    for (PixelCopyVariant v : {PixelCopyVariant::Plain, PixelCopyVariant::Scalar, PixelCopyVariant::Ssse3,
                               PixelCopyVariant::Avx2}) {
        if (Runs(v)) variants.push_back(v);
    }
    return variants;
}

PixelCopyVariant DefaultPixelCopyVariant() {
    if (Runs(PixelCopyVariant::Avx2)) return PixelCopyVariant::Avx2;
    if (Runs(PixelCopyVariant::Ssse3)) return PixelCopyVariant::Ssse3;
    return PixelCopyVariant::Scalar;
}

PixelCopyVariant ActivePixelCopyVariant() { return g_active; }

bool ForcePixelCopyVariant(PixelCopyVariant variant) {
    if (!Runs(variant)) return false;
    Use(variant);
    return true;
}

void RestorePixelCopyVariant() { InitPixelRoutines(); }
