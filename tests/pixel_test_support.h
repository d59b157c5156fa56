// SPDX-License-Identifier: MIT
// What the pixel tests share: source memory that faults on the first byte read out of place
// (`size` bytes right before, or right after, a page that faults on any access; on Windows a
// touch of that page ends the program at once with the address), and a 24-bit frame whose bytes
// outside the part under test keep a marker, with the check that they did; and the oracle every
// variant of the copies and the scRGB conversion is checked against (the plain loops included).
#ifndef DXGICAPTURE_TESTS_PIXEL_TEST_SUPPORT_H
#define DXGICAPTURE_TESTS_PIXEL_TEST_SUPPORT_H

#include <windows.h>

#include "frame/Rotation.h"
#include "pixels/ScRgbConvertReference.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// `size` bytes right before, or right after, a page that faults on any access.
class GuardedBytes {
public:
    enum Guard { After, Before };

    GuardedBytes(std::size_t size, Guard guard) {
        const std::size_t page = PageSize();
        const std::size_t rounded = (size + page - 1) / page * page;
        total_ = rounded + page;
        base_ = static_cast<BYTE*>(Reserve(total_));
        if (guard == After) {
            Forbid(base_ + rounded, page);
            data_ = base_ + rounded - size;
        } else {
            Forbid(base_, page);
            data_ = base_ + page;
        }
    }
    ~GuardedBytes() { Release(base_, total_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    BYTE* data() const { return data_; }

private:
#ifdef _WIN32
    static std::size_t PageSize() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static void* Reserve(std::size_t size) {
        void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (p == nullptr) std::abort();
        return p;
    }
    static void Forbid(void* p, std::size_t size) {
        DWORD old;
        if (!VirtualProtect(p, size, PAGE_NOACCESS, &old)) std::abort();
    }
    static void Release(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
    static std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
    static void* Reserve(std::size_t size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        return p;
    }
    static void Forbid(void* p, std::size_t size) {
        if (mprotect(p, size, PROT_NONE) != 0) std::abort();
    }
    static void Release(void* p, std::size_t size) { munmap(p, size); }
#endif

    BYTE* base_;
    BYTE* data_;
    std::size_t total_;
};

#ifdef _WIN32
// A touch of a guard page ends the program at once, with the address, instead of waiting for the
// system's crash handling.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    std::fprintf(stderr, "\nexception %#lx at %p", static_cast<unsigned long>(r->ExceptionCode), r->ExceptionAddress);
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        std::fprintf(stderr, ": %s of %p", r->ExceptionInformation[0] ? "write" : "read",
                     reinterpret_cast<void*>(r->ExceptionInformation[1]));
    }
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct FaultReporter {
    FaultReporter() { SetUnhandledExceptionFilter(ReportFault); }
} g_faultReporter;
#endif

// A 24-bit frame with the part (width x height) at (left, top), `right` more pixels after it in
// each row, one more row below it; rows padded to four bytes. With bottomUp the part is addressed
// with a negative stride, its row 0 the lowest in the frame.
class Frame {
public:
    Frame(int width, int height, int left, int top, bool bottomUp, BYTE marker, int right = 2)
        : width_(width), height_(height), left_(left), top_(top) {
        const int frameWidth = left + width + right;
        frameStride_ = (frameWidth * 24 + 31) / 32 * 4;
        bytes_.assign(static_cast<std::size_t>(frameStride_) * (top + height + 1), marker);
        const int partRow0 = bottomUp ? top + (height > 0 ? height - 1 : 0) : top;
        part_ = bytes_.data() + static_cast<std::ptrdiff_t>(partRow0) * frameStride_ + 3 * left;
        stride_ = bottomUp ? -frameStride_ : frameStride_;
    }

    BYTE* part() { return part_; }
    int stride() const { return stride_; }
    const BYTE* Pixel(int x, int y) const { return part_ + static_cast<std::ptrdiff_t>(y) * stride_ + 3 * x; }
    const std::vector<BYTE>& bytes() const { return bytes_; }
    int frameStride() const { return frameStride_; }

    bool InPart(std::size_t offset) const {
        const int row = static_cast<int>(offset / frameStride_);
        const int column = static_cast<int>(offset % frameStride_);
        return row >= top_ && row < top_ + height_ && column >= 3 * left_ && column < 3 * (left_ + width_);
    }

private:
    int width_;
    int height_;
    int left_;
    int top_;
    int frameStride_;
    int stride_;
    std::vector<BYTE> bytes_;
    BYTE* part_;
};

std::string Where(const Frame& frame, std::size_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "frame row %d, byte %d", static_cast<int>(offset / frame.frameStride()),
                  static_cast<int>(offset % frame.frameStride()));
    return text;
}

std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Every byte outside the part still holds `marker`.
testing::AssertionResult OutsideUntouched(const Frame& frame, BYTE marker) {
    const std::vector<BYTE>& bytes = frame.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!frame.InPart(i) && bytes[i] != marker) {
            return testing::AssertionFailure() << Where(frame, i) << " outside the part changed: got " << Hex(bytes[i])
                                               << ", expected the marker " << Hex(marker);
        }
    }
    return testing::AssertionSuccess();
}

// The oracle: destination pixel (x, y) of a part of width x height pixels is source pixel (sx, sy)
// below (the mapping of frame/Rotation.h and pixels/PixelCopy.h, written out anew), taken one
// pixel at a time in destination order, with no blocking and no other cleverness.
struct SourcePixel {
    int sx;
    int sy;
};

inline SourcePixel SourcePixelOf(Rotation rotation, int x, int y, int width, int height) {
    switch (rotation) {
        case Rotation::Rotated90: return {y, width - 1 - x};
        case Rotation::Rotated180: return {width - 1 - x, height - 1 - y};
        case Rotation::Rotated270: return {height - 1 - y, x};
        case Rotation::Upright: break;
    }
    return {x, y};
}

// The copies: bytes 0..2 of each 32-bit source pixel.
inline void OracleCopy(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width,
                       int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const SourcePixel p = SourcePixelOf(rotation, x, y, width, height);
            const BYTE* s = src + static_cast<std::ptrdiff_t>(p.sy) * srcPitch + 4 * static_cast<std::ptrdiff_t>(p.sx);
            BYTE* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride + 3 * static_cast<std::ptrdiff_t>(x);
            for (int k = 0; k < 3; ++k) d[k] = s[k];
        }
    }
}

// The scRGB conversion: B, G, R of each 8-byte R, G, B, A source pixel, each channel through
// ScRgbToSrgb8 (the byte every variant must come within one level of).
inline void OracleScRgb(Rotation rotation, BYTE* dst, const BYTE* src, int srcPitch, int dstStride, int width,
                        int height, float scale) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const SourcePixel p = SourcePixelOf(rotation, x, y, width, height);
            const BYTE* s = src + static_cast<std::ptrdiff_t>(p.sy) * srcPitch + 8 * static_cast<std::ptrdiff_t>(p.sx);
            BYTE* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride + 3 * static_cast<std::ptrdiff_t>(x);
            for (int k = 0; k < 3; ++k) {
                const BYTE* half = s + 2 * (2 - k);  // B is channel 2, R channel 0
                d[k] = ScRgbToSrgb8(static_cast<WORD>(half[0] | (half[1] << 8)), scale);
            }
        }
    }
}

}  // namespace

#endif
