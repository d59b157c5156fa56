// SPDX-License-Identifier: MIT
#include "RecordOptions.h"

#include "AviFile.h"
#include "Messages.h"
#include "RecordUsageText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The largest side accepted: beyond any screen, and small enough that a frame's size fits easily.
const long kMaxSide = 16384;

// The slowest rate accepted: a frame every 1000 s.
const double kMinFps = 0.001;
const unsigned long long kMaxDenominator = 1000000;

// "from 0.001 to 1000"
std::string RateLimits() {
    char text[64];
    std::snprintf(text, sizeof text, "from %g to %g", kMinFps, kMaxFps);
    return text;
}

bool EndsWithAvi(const std::wstring& name) {
    if (name.size() < 4) return false;
    const std::wstring tail = name.substr(name.size() - 4);
    return tail[0] == L'.' && (tail[1] | 0x20) == L'a' && (tail[2] | 0x20) == L'v' && (tail[3] | 0x20) == L'i';
}

bool ParseLong(const std::wstring& text, long& value) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long parsed = std::wcstol(text.c_str(), &end, 10);
    if (errno != 0 || *end != L'\0' || !(text[0] == L'-' || (text[0] >= L'0' && text[0] <= L'9'))) return false;
    value = parsed;
    return true;
}

bool ParsePositive(const std::wstring& text, double& value) {
    if (text.empty() || !(text[0] == L'.' || (text[0] >= L'0' && text[0] <= L'9'))) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const double parsed = std::wcstod(text.c_str(), &end);
    if (errno != 0 || *end != L'\0' || !std::isfinite(parsed) || parsed <= 0.0) return false;
    value = parsed;
    return true;
}

bool ParseRect(const std::wstring& text, RECT& rect, std::string& error) {
    long values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(L',', start);
        const bool last = i == 3;
        if (last != (comma == std::wstring::npos) ||
            !ParseLong(text.substr(start, last ? std::wstring::npos : comma - start), values[i])) {
            error = "--rect takes four integers L,T,R,B; got '" + PrintablePath(text) + "'";
            return false;
        }
        start = comma + 1;
    }
    if (values[2] <= values[0] || values[3] <= values[1]) {
        error = "--rect " + PrintablePath(text) + " is empty: right must exceed left and bottom must exceed top";
        return false;
    }
    if (static_cast<long long>(values[2]) - values[0] > kMaxSide || static_cast<long long>(values[3]) - values[1] > kMaxSide) {
        error = "--rect " + PrintablePath(text) + " is too large: at most " + std::to_string(kMaxSide) + " pixels a side";
        return false;
    }
    rect = {values[0], values[1], values[2], values[3]};
    return true;
}

}  // namespace

FrameRate FrameRateOf(double fps) {
    // The last convergent of fps's continued fraction whose denominator is small enough, or the
    // first that equals fps as closely as a double can.
    unsigned long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = fps;
    for (int i = 0; i < 64; ++i) {
        const double whole = std::floor(x);
        const unsigned long long a = static_cast<unsigned long long>(whole);
        const unsigned long long p2 = a * p1 + p0;
        const unsigned long long q2 = a * q1 + q0;
        if (q2 > kMaxDenominator) break;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        if (std::fabs(static_cast<double>(p1) / static_cast<double>(q1) - fps) <= fps * 1e-12 || x == whole) break;
        x = 1.0 / (x - whole);
    }
    return FrameRate{static_cast<unsigned long>(p1), static_cast<unsigned long>(q1)};
}

std::string RecordUsage(const std::string& program) {
    // The text names the command "record" at the start of its two usage lines.
    std::string text = kRecordUsageText;
    const std::string lines[] = {"usage: ", "\n       "};
    for (const std::string& line : lines)
        for (size_t at = text.find(line + "record "); at != std::string::npos;
             at = text.find(line + "record ", at + line.size() + program.size()))
            text.replace(at + line.size(), 6, program);
    return text;
}

bool ParseRecordOptions(const std::vector<std::wstring>& args, RecordOptions& options, std::string& error) {
    options = RecordOptions();
    bool haveFps = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& name = args[i];
        if (name == L"--help" || name == L"-h" || name == L"/?") {
            options.help = true;
            return true;
        }
        if (name == L"--scene") {
            options.scene = true;
            continue;
        }
        if (name == L"--cursor") {
            options.cursor = true;
            continue;
        }
        if (name == L"--check" || name.rfind(L"--check=", 0) == 0) {
            if (args.size() != 1) {
                error = "--check takes no other arguments";
                return false;
            }
            if (name == L"--check=") {
                error = "--check= needs a file name";
                return false;
            }
            options.check = true;
            options.checkFile = name == L"--check" ? std::wstring(kDefaultCheckFile) : name.substr(8);
            return true;
        }
        if (name != L"--rect" && name != L"--fps" && name != L"--seconds" && name != L"--frames" && name != L"--out") {
            error = "unknown argument '" + PrintablePath(name) + "'";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = PrintablePath(name) + " needs a value";
            return false;
        }
        const std::wstring& value = args[++i];
        if (name == L"--rect") {
            if (!ParseRect(value, options.rect, error)) return false;
            options.haveRect = true;
        } else if (name == L"--fps") {
            if (!ParsePositive(value, options.fps) || options.fps < kMinFps || options.fps > kMaxFps) {
                error = "--fps takes a rate " + RateLimits() +
                        " frames a second (the engine paces in whole milliseconds); got '" + PrintablePath(value) + "'";
                return false;
            }
            options.rate = FrameRateOf(options.fps);
            haveFps = true;
        } else if (name == L"--seconds") {
            if (!ParsePositive(value, options.seconds) || options.seconds > 86400.0) {
                error = "--seconds takes a time above 0 and at most a day; got '" + PrintablePath(value) + "'";
                return false;
            }
        } else if (name == L"--frames") {
            long frames = 0;
            if (!ParseLong(value, frames) || frames <= 0 || frames > 10000000) {
                error = "--frames takes a whole number of frames above 0; got '" + PrintablePath(value) + "'";
                return false;
            }
            options.frames = static_cast<unsigned>(frames);
        } else {
            if (value.empty()) {
                error = "--out needs a folder or .avi file name";
                return false;
            }
            for (const RecordOutput& given : options.outputs)
                if (given.name == value) {
                    error = "--out " + PrintablePath(value) + " is given twice";
                    return false;
                }
            options.outputs.push_back(RecordOutput{value, EndsWithAvi(value)});
        }
    }
    if (!options.haveRect && !options.scene) {
        error = "no --rect given (or --scene to record a test pattern)";
        return false;
    }
    if (!haveFps) {
        error = "no --fps given";
        return false;
    }
    if ((options.seconds > 0.0) == (options.frames > 0)) {
        error = "give exactly one of --seconds and --frames";
        return false;
    }
    if (options.outputs.empty()) {
        error = "no --out folder or .avi file given";
        return false;
    }
    if (!options.haveRect) options.rect = kDefaultSceneRect;
    return true;
}
