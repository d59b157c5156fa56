// SPDX-License-Identifier: MIT
// StillArea: a frame sink that keeps one area of the last delivered frame, for `record --check`
// to set beside a GDI grab of the same area of the screen (ScreenGrab.h) once capture is over. On
// an area that did not change, the two are the same picture by two routes; every byte that
// differs is the engine's (or the platform's) doing.
//
// Threads: Write on the engine's delivery thread (see FrameSink.h); everything else once the
// engine has stopped.
#ifndef RECORD_STILLAREA_H
#define RECORD_STILLAREA_H

#include "FrameSink.h"

#include <vector>

class StillArea : public FrameSink {
public:
    // frame: the recording's rectangle; area: the still area, in the same desktop coordinates,
    // inside frame (Valid() says whether it is).
    StillArea(const RECT& frame, const RECT& area);

    bool Valid() const { return valid_; }
    const RECT& Area() const { return area_; }
    // Whether a frame was delivered, and the index of the last.
    bool HaveFrame() const { return haveFrame_; }
    unsigned FrameIndex() const { return frameIndex_; }

    struct Difference {
        unsigned long long bytes;   // bytes of the area that differ (padding left out)
        unsigned long long pixels;  // pixels with a byte that differs
        unsigned long long total;   // bytes compared
        int largest;                // the largest difference of one byte, 0 to 255
    };
    // The kept area against other, the same area in the same layout (24-bit, rows top-down, each
    // padded to four bytes): a GDI grab. Needs HaveFrame() and other of the area's size.
    Difference Compare(const std::vector<BYTE>& other) const;

    bool Write(const BYTE* frame, unsigned frameIndex, std::string& error) override;
    bool Finish(std::string&) override { return true; }
    std::string Summary() const override { return std::string(); }

private:
    const RECT frame_;
    const RECT area_;
    const bool valid_;
    const int frameStride_;
    const int areaStride_;
    std::vector<BYTE> pixels_;
    bool haveFrame_;
    unsigned frameIndex_;
};

#endif
