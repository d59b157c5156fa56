// SPDX-License-Identifier: MIT
// FrameSink: where the recorder puts the frames it is delivered: a folder of BMP files
// (OutputFolder) or an AVI file (AviFile). A sink is made ready before capture starts, so that
// an output that cannot be written is reported before anything is captured.
//
// Threads: Write comes from the engine's delivery thread, one frame at a time, in the order of
// delivery (frame indices increasing); Finish and Summary from the recorder's main thread once
// the engine has stopped.
#ifndef RECORD_FRAMESINK_H
#define RECORD_FRAMESINK_H

#include <windows.h>

#include <string>

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Writes one delivered frame: the engine's buffer (24-bit B,G,R, rows top-down, each padded
    // to four bytes) of the recording's size, under its frame index. On failure returns false
    // and a one-line reason in error; later frames are still offered.
    virtual bool Write(const BYTE* frame, unsigned frameIndex, std::string& error) = 0;
    // Completes the output after the last frame. On failure returns false and says why.
    virtual bool Finish(std::string& error) = 0;
    // The summary's lines on this output ("label: value", each ending in a newline).
    virtual std::string Summary() const = 0;
};

#endif
