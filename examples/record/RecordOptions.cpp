// SPDX-License-Identifier: MIT
#include "RecordOptions.h"

#include "RecordUsageText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The largest side accepted: beyond any screen, and small enough that a frame's size fits easily.
const long kMaxSide = 16384;

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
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
            error = "--rect takes four integers L,T,R,B; got '" + Narrow(text) + "'";
            return false;
        }
        start = comma + 1;
    }
    if (values[2] <= values[0] || values[3] <= values[1]) {
        error = "--rect " + Narrow(text) + " is empty: right must exceed left and bottom must exceed top";
        return false;
    }
    if (static_cast<long long>(values[2]) - values[0] > kMaxSide || static_cast<long long>(values[3]) - values[1] > kMaxSide) {
        error = "--rect " + Narrow(text) + " is too large: at most " + std::to_string(kMaxSide) + " pixels a side";
        return false;
    }
    rect = {values[0], values[1], values[2], values[3]};
    return true;
}

}  // namespace

const char* RecordUsage() { return kRecordUsageText; }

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
        if (name != L"--rect" && name != L"--fps" && name != L"--seconds" && name != L"--frames" && name != L"--out") {
            error = "unknown argument '" + Narrow(name) + "'";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = Narrow(name) + " needs a value";
            return false;
        }
        const std::wstring& value = args[++i];
        if (name == L"--rect") {
            if (!ParseRect(value, options.rect, error)) return false;
            options.haveRect = true;
        } else if (name == L"--fps") {
            if (!ParsePositive(value, options.fps) || options.fps > 1000.0) {
                error = "--fps takes a rate above 0 and at most 1000 frames a second; got '" + Narrow(value) + "'";
                return false;
            }
            haveFps = true;
        } else if (name == L"--seconds") {
            if (!ParsePositive(value, options.seconds) || options.seconds > 86400.0) {
                error = "--seconds takes a time above 0 and at most a day; got '" + Narrow(value) + "'";
                return false;
            }
        } else if (name == L"--frames") {
            long frames = 0;
            if (!ParseLong(value, frames) || frames <= 0 || frames > 10000000) {
                error = "--frames takes a whole number of frames above 0; got '" + Narrow(value) + "'";
                return false;
            }
            options.frames = static_cast<unsigned>(frames);
        } else {
            if (value.empty()) {
                error = "--out needs a folder name";
                return false;
            }
            options.out = value;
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
    if (options.out.empty()) {
        error = "no --out folder given";
        return false;
    }
    if (!options.haveRect) options.rect = kDefaultSceneRect;
    return true;
}
