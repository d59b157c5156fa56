// SPDX-License-Identifier: MIT
// OutputFolder: a folder of BMP files that receives the recorded frames, one file per delivered
// frame, named by its frame index: frame-<index>.bmp with the index in six digits at least
// (frame-000000.bmp, frame-000001.bmp, frame-000003.bmp when index 2 was skipped, ...).
//
// Open makes the folder ready before capture starts; Write comes from the delivery thread (see
// FrameSink.h). Messages and the summary name the folder as the user gave it.
#ifndef RECORD_OUTPUTFOLDER_H
#define RECORD_OUTPUTFOLDER_H

#include "FrameSink.h"

#include <string>

class OutputFolder : public FrameSink {
public:
    // For frames of width x height pixels.
    OutputFolder(int width, int height);

    // Creates the folder (and any missing parents) and proves that a file can be written there.
    // On failure returns false with a one-line reason.
    bool Open(const std::wstring& name, std::string& error);

    bool Write(const BYTE* frame, unsigned frameIndex, std::string& error) override;
    bool Finish(std::string& error) override;
    std::string Summary() const override;

private:
    const int width_;
    const int height_;
    std::wstring name_;      // as given
    std::wstring fullPath_;  // absolute, without a trailing separator
};

// The absolute name of an --out argument. On failure returns false with a one-line reason.
bool OutputFullPath(const std::wstring& name, std::wstring& fullPath, std::string& error);

// Creates every missing folder along fullPath, the absolute form of name (OutputFullPath), from
// the root down: all of it, or with parentOnly all but its last part (the folder of a file). On failure returns false with a one-line reason that names the folder as name
// gives it (not in the absolute form, which under Wine turns /tmp/x into Z:\tmp\x).
bool CreateFolders(const std::wstring& name, const std::wstring& fullPath, bool parentOnly, std::string& error);

#endif
