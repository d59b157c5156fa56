// SPDX-License-Identifier: MIT
// AviFile: an AVI video of the recorded frames, written through Windows' AVIFile functions
// (vfw32): one video stream, uncompressed 24-bit (BI_RGB), at the recording's rate as the
// fraction dwRate / dwScale.
//
// Timing: video frame n is frame index n, so the video keeps the recorder's clock: a frame index
// the engine skipped is filled with the frame before it (a player shows the picture held, as the
// screen was last seen), and indices before the first delivered frame are black. The file thus
// holds last index + 1 video frames however many were delivered.
//
// Layout: AVI's DIBs are bottom-up (positive biHeight) while the engine's frame is top-down, so
// each frame's rows are written in reverse order; rows keep their padding to four bytes.
//
// Size: AVI files made through AVIFile are of the original format, without the AVI 2.0
// extensions that Microsoft documents for files larger than 1 GB ("AVI 2.0 File Format
// Extensions"). A recording whose video would pass kAviMaxBytes stops being written there and
// counts the frames left out as not written; MaxFrames lets the caller refuse such a recording
// before it begins.
//
// Create before capture starts; Write from the delivery thread (see FrameSink.h); Finish (or the
// destructor) closes the file.
#ifndef RECORD_AVIFILE_H
#define RECORD_AVIFILE_H

#include "FrameSink.h"
#include "RecordOptions.h"

#include <vfw.h>

#include <string>
#include <vector>

const unsigned long long kAviMaxBytes = 1ull << 30;

class AviFile : public FrameSink {
public:
    // For frames of width x height pixels at this rate.
    AviFile(int width, int height, const FrameRate& rate);
    ~AviFile() override;
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // The most video frames of this size a file holds.
    static unsigned long long MaxFrames(int width, int height);

    // Creates the file (and any missing folders above it), replacing a file of that name, and
    // sets up its video stream. On failure returns false with a one-line reason.
    bool Create(const std::wstring& name, std::string& error);

    bool Write(const BYTE* frame, unsigned frameIndex, std::string& error) override;
    bool Finish(std::string& error) override;
    std::string Summary() const override;

private:
    // Appends the held picture as video frame next_.
    bool Append(std::string& error);
    void Close();

    const int width_;
    const int height_;
    const FrameRate rate_;
    const DWORD frameBytes_;
    const unsigned long long maxFrames_;
    std::wstring name_;  // as given
    bool initialised_;   // AVIFileInit called
    PAVIFILE file_;
    PAVISTREAM stream_;
    std::vector<BYTE> held_;  // the last picture, bottom-up
    LONG next_;               // the next video frame's position
    unsigned repeated_;       // video frames that repeat the one before for a skipped index
    bool full_;
};

#endif
