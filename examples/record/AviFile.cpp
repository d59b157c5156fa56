// SPDX-License-Identifier: MIT
#include "AviFile.h"

#include "BmpFile.h"
#include "Messages.h"
#include "OutputFolder.h"

#include <cstdio>
#include <cstring>

namespace {

// Per video frame: its chunk's header (8 bytes) and its entry in the index (16 bytes); for the
// headers before the first frame, generous room.
const unsigned long long kFrameOverhead = 8 + 16;
const unsigned long long kHeaderRoom = 64 * 1024;

std::string Hr(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "hr %#010lx", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace

AviFile::AviFile(int width, int height, const FrameRate& rate)
    : width_(width),
      height_(height),
      rate_(rate),
      frameBytes_(static_cast<DWORD>(BmpStride(width)) * static_cast<DWORD>(height)),
      maxFrames_(MaxFrames(width, height)),
      initialised_(false),
      file_(nullptr),
      stream_(nullptr),
      next_(0),
      repeated_(0),
      full_(false) {}

AviFile::~AviFile() { Close(); }

unsigned long long AviFile::MaxFrames(int width, int height) {
    const unsigned long long frame = static_cast<unsigned long long>(BmpStride(width)) * static_cast<unsigned>(height);
    return (kAviMaxBytes - kHeaderRoom) / (frame + kFrameOverhead);
}

bool AviFile::Create(const std::wstring& name, std::string& error) {
    Close();
    name_ = name;
    std::wstring fullPath;
    if (!OutputFullPath(name, fullPath, error)) return false;
    if (!CreateFolders(name, fullPath, true, error)) return false;

    AVIFileInit();
    initialised_ = true;
    HRESULT hr = AVIFileOpenW(&file_, fullPath.c_str(), OF_CREATE | OF_WRITE, nullptr);
    if (hr != AVIERR_OK) {
        file_ = nullptr;
        error = "cannot create the AVI file " + PrintablePath(name) + " given by --out: AVIFileOpenW answered " + Hr(hr);
        Close();
        return false;
    }
    AVISTREAMINFOW info = {};
    info.fccType = streamtypeVIDEO;
    info.dwScale = rate_.denominator;
    info.dwRate = rate_.numerator;
    info.dwSuggestedBufferSize = frameBytes_;
    info.dwQuality = static_cast<DWORD>(-1);  // the default
    SetRect(&info.rcFrame, 0, 0, width_, height_);
    std::wcscpy(info.szName, L"record");
    hr = AVIFileCreateStreamW(file_, &stream_, &info);
    if (hr != AVIERR_OK) {
        stream_ = nullptr;
        error = "cannot add a video stream to " + PrintablePath(name) + ": AVIFileCreateStreamW answered " + Hr(hr);
        Close();
        return false;
    }
    BITMAPINFOHEADER format = {};
    format.biSize = sizeof format;
    format.biWidth = width_;
    format.biHeight = height_;  // positive: rows bottom-up
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = frameBytes_;
    hr = AVIStreamSetFormat(stream_, 0, &format, sizeof format);
    if (hr != AVIERR_OK) {
        error = "cannot set the video format of " + PrintablePath(name) + ": AVIStreamSetFormat answered " + Hr(hr);
        Close();
        return false;
    }
    held_.assign(frameBytes_, 0);  // black until the first frame
    next_ = 0;
    repeated_ = 0;
    full_ = false;
    return true;
}

bool AviFile::Append(std::string& error) {
    if (static_cast<unsigned long long>(next_) >= maxFrames_) {
        full_ = true;
        error = PrintablePath(name_) + " is full at " + std::to_string(next_) + " video frames (an AVI file holds at most " +
                std::to_string(kAviMaxBytes >> 20) + " MB)";
        return false;
    }
    LONG samples = 0;
    LONG bytes = 0;
    const HRESULT hr = AVIStreamWrite(stream_, next_, 1, held_.data(), static_cast<LONG>(frameBytes_), AVIIF_KEYFRAME,
                                      &samples, &bytes);
    if (hr != AVIERR_OK || samples != 1) {
        error = "cannot write video frame " + std::to_string(next_) + " of " + PrintablePath(name_) +
                ": AVIStreamWrite answered " + Hr(hr);
        return false;
    }
    ++next_;
    return true;
}

bool AviFile::Write(const BYTE* frame, unsigned frameIndex, std::string& error) {
    if (!stream_) {
        error = PrintablePath(name_) + " is not open";
        return false;
    }
    if (frameIndex < static_cast<unsigned>(next_)) {
        error = "frame index " + std::to_string(frameIndex) + " came after video frame " + std::to_string(next_ - 1) +
                " of " + PrintablePath(name_) + " was written";
        return false;
    }
    // The indices skipped since the last frame: that frame again (black before the first).
    while (static_cast<unsigned>(next_) < frameIndex) {
        if (!Append(error)) return false;
        ++repeated_;
    }
    const DWORD stride = static_cast<DWORD>(BmpStride(width_));
    for (int y = 0; y < height_; ++y)
        std::memcpy(&held_[static_cast<size_t>(height_ - 1 - y) * stride], frame + static_cast<size_t>(y) * stride, stride);
    return Append(error);
}

void AviFile::Close() {
    if (stream_) AVIStreamRelease(stream_);
    stream_ = nullptr;
    if (file_) AVIFileRelease(file_);  // writes the headers and the index
    file_ = nullptr;
    if (initialised_) AVIFileExit();
    initialised_ = false;
}

bool AviFile::Finish(std::string& error) {
    if (!stream_) {
        error = PrintablePath(name_) + " is not open";
        return false;
    }
    Close();
    // The file read back as a player opens it: a video stream of every frame written.
    std::wstring fullPath;
    if (!OutputFullPath(name_, fullPath, error)) return false;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    HRESULT hr = AVIFileOpenW(&file, fullPath.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    if (hr == AVIERR_OK) hr = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0);
    const LONG length = hr == AVIERR_OK ? AVIStreamLength(stream) : -1;
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
    AVIFileExit();
    if (hr != AVIERR_OK) {
        error = "the AVI file " + PrintablePath(name_) + " cannot be read back: " + Hr(hr);
        return false;
    }
    if (length != next_) {
        error = "the AVI file " + PrintablePath(name_) + " holds " + std::to_string(length) + " video frames, not " +
                std::to_string(next_);
        return false;
    }
    return true;
}

std::string AviFile::Summary() const {
    char text[192];
    std::snprintf(text, sizeof text, "%ld frames of %dx%d, 24-bit, at %g a second (%lu/%lu), %u for skipped indices\n",
                  static_cast<long>(next_), width_, height_, static_cast<double>(rate_.numerator) / rate_.denominator,
                  rate_.numerator, rate_.denominator, repeated_);
    return "output file:       " + PrintablePath(name_) + "\nvideo:             " + text;
}
