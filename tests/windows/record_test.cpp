// SPDX-License-Identifier: MIT
// The sample recorder as a user runs it: record.exe beside the DLL, its arguments, its exit
// status and summary, and the BMP files and AVI videos it leaves, read back and checked pixel by
// pixel (the videos through AVIFile's own reading functions).
#include "check_report.h"
#include "child_process.h"
#include "engine_unload.h"
#include "hresult_text.h"
#include "pattern_window.h"
#include "wine.h"

#include "AviFile.h"
#include "RecordOptions.h"
#include "RecordUsageText.h"
#include "ScenePattern.h"
#include "StatusSummary.h"

#include <dxgi.h>
#include <vfw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length);
    return self.substr(0, self.find_last_of(L"\\/") + 1);
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}


// A folder name that does not exist yet, under the temporary folder (or, relative, under the
// current folder); removed with what the recorder wrote into it, one level deep.
class ScratchFolder {
public:
    enum Place { kTemporary, kRelative };
    explicit ScratchFolder(Place place = kTemporary) {
        static int count = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(place == kTemporary ? temp : L"") + L"record-test-" +
                std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
    }
    ~ScratchFolder() {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring inner = path_ + L"\\" + found.cFileName;
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileW(inner.c_str());
                } else if (found.cFileName[0] != L'.') {
                    ScratchFolder::RemoveFlat(inner);
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    bool Exists() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::vector<std::wstring> Files(const std::wstring& pattern) const { return FilesIn(path_, pattern); }
    // The names of the files (not folders) in a folder that match a pattern, sorted.
    static std::vector<std::wstring> FilesIn(const std::wstring& folder, const std::wstring& pattern) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static void RemoveFlat(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((folder + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring path_;
};

// Sets an environment variable of this process (and so of the children it starts) for its life.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) { SetEnvironmentVariableW(name, value); }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

ChildRun RunRecord(const std::wstring& arguments, DWORD timeoutMs = 60000) {
    return RunChild(ProgramFolder() + L"record.exe", arguments, timeoutMs);
}

// The number after `label` at the start of a line of the summary, or -1.
long SummaryValue(const std::string& out, const std::string& label) {
    const size_t at = out.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::strtol(out.c_str() + at + 1 + label.size(), nullptr, 10);
}

// The frame index in a file name frame-NNNNNN.bmp.
unsigned IndexOf(const std::wstring& name) { return static_cast<unsigned>(std::wcstoul(name.c_str() + 6, nullptr, 10)); }

unsigned Read32(const std::string& data, size_t at) {
    return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8 |
           static_cast<unsigned char>(data[at + 2]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(data[at + 3])) << 24;
}
unsigned Read16(const std::string& data, size_t at) {
    return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
}

// A BMP as the recorder writes it: 24-bit BI_RGB, top-down, the frame's bytes after 54 bytes of
// headers. On success pixels holds the top-down rows.
::testing::AssertionResult ReadFrameBmp(const std::wstring& path, int width, int height, std::vector<BYTE>& pixels) {
    const std::string data = ReadFileText(path);
    const int stride = (width * 24 + 31) / 32 * 4;
    const size_t size = 54 + static_cast<size_t>(stride) * height;
    auto fail = [&](const std::string& what) {
        return ::testing::AssertionFailure() << Narrow(path) << ": " << what;
    };
    if (data.size() != size) return fail("file of " + std::to_string(data.size()) + " bytes, expected " + std::to_string(size));
    if (data[0] != 'B' || data[1] != 'M') return fail("no BM signature");
    if (Read32(data, 2) != size) return fail("bfSize " + std::to_string(Read32(data, 2)));
    if (Read32(data, 10) != 54) return fail("bfOffBits " + std::to_string(Read32(data, 10)));
    if (Read32(data, 14) != 40) return fail("biSize " + std::to_string(Read32(data, 14)));
    if (static_cast<int>(Read32(data, 18)) != width) return fail("biWidth " + std::to_string(Read32(data, 18)));
    if (static_cast<int>(Read32(data, 22)) != -height)
        return fail("biHeight " + std::to_string(static_cast<int>(Read32(data, 22))) + ", expected top-down " +
                    std::to_string(-height));
    if (Read16(data, 26) != 1 || Read16(data, 28) != 24) return fail("not one plane of 24 bits");
    if (Read32(data, 30) != BI_RGB) return fail("compressed");
    const unsigned image = Read32(data, 34);
    if (image != 0 && image != size - 54) return fail("biSizeImage " + std::to_string(image));
    pixels.assign(data.begin() + 54, data.end());
    return ::testing::AssertionSuccess();
}

// Whether a frame shows the test scene: every pixel its column's bar or black, and the black ones
// exactly one square of the scene's side. Its corner goes to square.
::testing::AssertionResult ShowsScene(const std::vector<BYTE>& pixels, int width, int height, POINT& square) {
    const int stride = (width * 24 + 31) / 32 * 4;
    const int side = SceneSquareSide(width, height);
    int black = 0;
    RECT box = {width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const BYTE* p = &pixels[static_cast<size_t>(y) * stride + x * 3];
            const SceneColour bar = SceneColumnColour(x, width);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                ++black;
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            } else if (p[0] != bar.b || p[1] != bar.g || p[2] != bar.r) {
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is neither its bar's colour nor "
                                                     << "black";
            }
        }
    if (black != side * side || box.right - box.left != side || box.bottom - box.top != side)
        return ::testing::AssertionFailure() << black << " black pixels in (" << box.left << "," << box.top << ")-("
                                             << box.right << "," << box.bottom << "), not one square of " << side;
    square = {box.left, box.top};
    return ::testing::AssertionSuccess();
}

TEST(Record, RefusesBadArgumentsBeforeCapturing) {
    const std::wstring program = ProgramFolder() + L"record.exe";
    struct Case {
        const char* arguments;  // {out} stands for a folder that does not exist yet
        const char* says;
    };
    const Case cases[] = {
        {"--rect 10,10,5,20 --fps 30 --frames 5 --out {out}", "is empty"},
        {"--rect 10,10,10,20 --fps 30 --frames 5 --out {out}", "is empty"},
        {"--rect 10,20,50,20 --fps 30 --frames 5 --out {out}", "is empty"},
        {"--rect 1,2,3 --fps 30 --frames 5 --out {out}", "four integers"},
        {"--rect 1,2,3,4,5 --fps 30 --frames 5 --out {out}", "four integers"},
        {"--rect a,b,c,d --fps 30 --frames 5 --out {out}", "four integers"},
        {"--rect 0,0,64,48 --fps 0 --frames 5 --out {out}", "--fps"},
        {"--rect 0,0,64,48 --fps -5 --frames 5 --out {out}", "--fps"},
        {"--rect 0,0,64,48 --fps fast --frames 5 --out {out}", "--fps"},
        {"--rect 0,0,64,48 --fps 1000.5 --frames 5 --out {out}", "from 0.001 to 1000 frames a second"},
        {"--rect 0,0,64,48 --fps 0.0005 --frames 5 --out {out}", "from 0.001 to 1000"},
        {"--rect 0,0,64,48 --frames 5 --out {out}", "--fps"},
        {"--rect 0,0,64,48 --fps 30 --frames 0 --out {out}", "--frames"},
        {"--rect 0,0,64,48 --fps 30 --seconds 0 --out {out}", "--seconds"},
        {"--rect 0,0,64,48 --fps 30 --seconds 1 --frames 5 --out {out}", "exactly one"},
        {"--rect 0,0,64,48 --fps 30 --out {out}", "exactly one"},
        {"--rect 0,0,64,48 --fps 30 --frames 5", "--out"},
        {"--fps 30 --frames 5 --out {out}", "--rect"},
        {"--scene --fps 30 --frames 5 --out {out} --loud", "unknown argument"},
        {"--scene --fps 30 --frames 5 --cursor yes --out {out}", "unknown argument 'yes'"},
        {"--scene --fps 30 --frames 5 --out \"{program}\\frames\"", "is a file"},
        {"--scene --fps 30 --frames 5 --out \"{program}\\video.avi\"", "is a file"},
        {"--scene --fps 30 --frames 5 --out {out} --out {out}", "given twice"},
        // Folders named as they were given, not in the absolute form Wine makes of them (Z:\proc\...).
        {"--scene --fps 30 --frames 5 --out /proc/nope/frames", "cannot create the folder /proc/nope for --out /proc/nope/frames: "},
        {"--scene --fps 30 --frames 5 --out /proc/nope/v.avi", "cannot create the folder /proc/nope for --out /proc/nope/v.avi: "},
        {"--scene --fps 30 --frames 5 --out \"{program}/sub/frames\"", "record.exe is a file"},
        // 1801 frames of 1280x720 need 4.6 GB.
        {"--rect 0,0,1280,720 --fps 30 --seconds 60 --out {out}\\v.avi", "do not fit in an AVI file"},
        {"--rect 0,0,1280,720 --fps 30 --frames 400 --out {out} --out {out}\\v.AVI", "do not fit in an AVI file"},
        // --check comes alone, with a file it can write.
        {"--check --fps 30", "--check takes no other arguments"},
        {"--scene --check", "--check takes no other arguments"},
        {"--check={out}\\c.txt --check", "--check takes no other arguments"},
        {"--check=", "--check= needs a file name"},
        {"--check=\"{program}\\check.txt\"", "--check: cannot write "},
        {"--check={out}\\check.txt", "--check: cannot write "},
    };
    for (const Case& c : cases) {
        ScratchFolder out;
        std::string arguments = c.arguments;
        for (const auto& hole : {std::make_pair(std::string("{out}"), Narrow(out.path())),
                                 std::make_pair(std::string("{program}"), Narrow(program))}) {
            for (size_t at = arguments.find(hole.first); at != std::string::npos;
                 at = arguments.find(hole.first, at + hole.second.size()))
                arguments.replace(at, hole.first.size(), hole.second);
        }
        SCOPED_TRACE("record " + arguments);
        const ChildRun run = RunRecord(Widen(arguments), 20000);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.code, 2u);
        EXPECT_EQ(run.err.rfind("record: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one message line, got:\n" << run.err;
        EXPECT_EQ(run.out, "") << "nothing is reported as recorded";
        EXPECT_FALSE(out.Exists()) << "the output folder was made";
    }
}

// Makes a folder the current one for its life.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::wstring& folder) {
        wchar_t here[MAX_PATH];
        previous_.assign(here, GetCurrentDirectoryW(MAX_PATH, here));
        SetCurrentDirectoryW(folder.c_str());
    }
    ~ScopedCurrentFolder() { SetCurrentDirectoryW(previous_.c_str()); }

private:
    std::wstring previous_;
};

// record --check: the report on the screen and in the file (--check=FILE, or record-check.txt in
// the current folder), true of this machine: one Wine monitor here, two in the two-monitor suite.
TEST(Record, CheckReportsThisMachine) {
    ScratchFolder folder;
    ASSERT_TRUE(CreateDirectoryW(folder.path().c_str(), nullptr));
    struct Case {
        const char* arguments;
        const wchar_t* file;  // in the scratch folder, the current one for the run
    };
    const Case cases[] = {{"--check", L"record-check.txt"}, {"--check=my report.txt", L"my report.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("record ") + c.arguments);
        ChildRun run;
        {
            ScopedCurrentFolder here(folder.path());
            run = RunRecord(Widen(std::string("\"") + c.arguments + "\""));
        }
        ASSERT_TRUE(run.exited) << run.out << run.err;
        ASSERT_EQ(run.code, 0u) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        const std::wstring path = folder.path() + L"\\" + c.file;
        checkreport::ExpectTrueOfThisMachine(run.out, ReadFileText(path));
        EXPECT_NE(run.out.find("report written to " + Narrow(c.file)), std::string::npos) << run.out;
        DeleteFileW(path.c_str());
    }
}

// --help prints the usage text of examples/record/usage.txt, the one scripts/demo.sh --help shows,
// and nothing else; it records nothing.
TEST(Record, HelpIsTheUsageText) {
    for (const wchar_t* flag : {L"--help", L"-h", L"/?"}) {
        SCOPED_TRACE(Narrow(flag));
        const ChildRun run = RunRecord(flag, 20000);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.code, 0u);
        std::string out = run.out;  // the console's text mode writes every line end as CR LF
        for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
        EXPECT_EQ(out, kRecordUsageText);
        EXPECT_EQ(run.err, "");
    }
    // The text states the numbers the recorder holds to.
    const std::string text = kRecordUsageText;
    const RECT& scene = kDefaultSceneRect;
    char rect[64];
    std::snprintf(rect, sizeof rect, "%ld,%ld,%ld,%ld", static_cast<long>(scene.left), static_cast<long>(scene.top),
                  static_cast<long>(scene.right), static_cast<long>(scene.bottom));
    EXPECT_NE(text.find(rect), std::string::npos) << "the scene's default place, " << rect;
    EXPECT_NE(text.find("at most " + std::to_string(kAviMaxBytes >> 20) + " MB"), std::string::npos);
    char rate[32];
    std::snprintf(rate, sizeof rate, "to %g,", kMaxFps);
    EXPECT_NE(text.find(rate), std::string::npos) << "the highest rate, " << kMaxFps;
}

// --scene: the recorder's own window, at its default place or at --rect, for a number of frames or
// a time. Every file is a frame the summary counts, a valid BMP, showing the pattern.
TEST(Record, SceneFramesAreTheTestPattern) {
    struct Case {
        const char* arguments;
        RECT rect;
        long frames;  // -1: whatever the time gave
    };
    const Case cases[] = {
        {"--scene --fps 25 --frames 20", kDefaultSceneRect, 20},
        {"--scene --rect 500,300,660,420 --fps 30 --seconds 1.5", RECT{500, 300, 660, 420}, -1},
    };
    for (const Case& c : cases) {
        ScratchFolder out;
        const std::string arguments = std::string(c.arguments) + " --out " + Narrow(out.path());
        SCOPED_TRACE("record " + arguments);
        const ChildRun run = RunRecord(Widen(arguments));
        ASSERT_TRUE(run.exited) << run.out << run.err;
        ASSERT_EQ(run.code, 0u) << run.out << run.err;
        const long delivered = SummaryValue(run.out, "frames delivered:");
        const long failed = SummaryValue(run.out, "frames failed:");
        const long gaps = SummaryValue(run.out, "index gaps:");
        if (c.frames >= 0) {
            EXPECT_EQ(delivered, c.frames) << run.out;
        }
        EXPECT_GT(delivered, 0) << run.out;
        EXPECT_EQ(failed, 0) << run.out;
        EXPECT_NE(run.out.find("output folder:"), std::string::npos) << run.out;

        const std::vector<std::wstring> files = out.Files(L"frame-*.bmp");
        EXPECT_EQ(static_cast<long>(files.size()), delivered) << "files written against frames reported";
        EXPECT_TRUE(out.Files(L".record*").empty()) << "the recorder left its write test behind";
        const int width = c.rect.right - c.rect.left;
        const int height = c.rect.bottom - c.rect.top;
        std::vector<POINT> squares;
        long gapsSeen = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            if (i == 0) {
                EXPECT_EQ(IndexOf(files[i]), 0u) << "the first frame's index";
            }
            if (i > 0 && IndexOf(files[i]) > IndexOf(files[i - 1]) + 1) ++gapsSeen;
            std::vector<BYTE> pixels;
            ASSERT_TRUE(ReadFrameBmp(out.path() + L"\\" + files[i], width, height, pixels));
            POINT square;
            EXPECT_TRUE(ShowsScene(pixels, width, height, square)) << Narrow(files[i]);
            squares.push_back(square);
        }
        EXPECT_EQ(gapsSeen, gaps) << "gaps in the file names against the summary";
        // The recording goes on from its first frame: Start spends no time with the clock running
        // (on Wine it once spent 200 ms making a DXGI factory: frame 0 came late, alike with the
        // frames after it, and the next frames were skipped).
        ASSERT_GE(files.size(), 2u);
        EXPECT_EQ(IndexOf(files[1]), 1u) << "the second frame's index";
        std::sort(squares.begin(), squares.end(),
                  [](const POINT& a, const POINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
        const size_t places = std::unique(squares.begin(), squares.end(), [](const POINT& a, const POINT& b) {
            return a.x == b.x && a.y == b.y;
        }) - squares.begin();
        EXPECT_GE(places, 5u) << "the square hardly moved";
    }
}

// The summary ends with the engine's status: the back end, and each output of the rectangle with
// its back end and why. On Windows that is duplication; Wine has no duplication (DuplicateOutput
// answers E_NOTIMPL), so there it is GDI, set-up refused, with that result. --cursor is accepted
// and the recording is made as without it.
TEST(Record, SummaryEndsWithTheBackEndOfEachOutputAndWhy) {
    for (const char* extra : {"", " --cursor"}) {
        ScratchFolder out;
        const std::string arguments = std::string("--scene --fps 30 --frames 8") + extra + " --out " + Narrow(out.path());
        SCOPED_TRACE("record " + arguments);
        const ChildRun run = RunRecord(Widen(arguments));
        ASSERT_TRUE(run.exited) << run.out << run.err;
        ASSERT_EQ(run.code, 0u) << run.out << run.err;
        EXPECT_EQ(SummaryValue(run.out, "frames delivered:"), 8) << run.out;
        EXPECT_EQ(run.err.find("cannot draw the pointer"), std::string::npos) << run.err;
        const size_t folder = run.out.find("\noutput folder:");
        const size_t backEnd = run.out.find("\nback end:");
        const size_t output0 = run.out.find("\noutput 0:");
        ASSERT_NE(backEnd, std::string::npos) << run.out;
        ASSERT_NE(output0, std::string::npos) << run.out;
        EXPECT_LT(folder, backEnd) << "the status comes last";
        EXPECT_LT(backEnd, output0);
        const std::string outputLine = run.out.substr(output0 + 1, run.out.find('\n', output0 + 1) - output0 - 1);
        if (RunningOnWine()) {
            EXPECT_NE(outputLine.find(": GDI, duplication set-up refused (hr 0x80004001)"), std::string::npos)
                << outputLine;
        } else {
            EXPECT_NE(outputLine.find(": desktop duplication, working"), std::string::npos) << outputLine;
        }
        EXPECT_NE(outputLine.find("(0,0)-("), std::string::npos) << outputLine;
        EXPECT_NE(outputLine.find(") adapter 0, upright: "), std::string::npos) << "the rotation in words: " << outputLine;
        // The output's display scale (GetDpiForMonitor: 96 DPI is 100%), and the engine's awareness.
        EXPECT_NE(outputLine.find(", scale "), std::string::npos) << outputLine;
        EXPECT_NE(run.out.find("\nDPI awareness:     per-monitor"), std::string::npos) << run.out;
    }
}

// Without --scene the recorder captures what is on the screen at the rectangle.
TEST(Record, ARectangleOfTheScreen) {
    PatternWindow pattern;
    ASSERT_TRUE(pattern.Show(3));
    const RECT rect = {200, 100, 297, 163};
    ScratchFolder out;
    const ChildRun run = RunRecord(L"--rect 200,100,297,163 --fps 30 --seconds 1 --out " + out.path());
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.code, 0u) << run.out << run.err;
    const std::vector<std::wstring> files = out.Files(L"frame-*.bmp");
    EXPECT_EQ(static_cast<long>(files.size()), SummaryValue(run.out, "frames delivered:")) << run.out;
    ASSERT_FALSE(files.empty());
    for (const std::wstring& name : files) {
        std::vector<BYTE> pixels;
        ASSERT_TRUE(ReadFrameBmp(out.path() + L"\\" + name, 97, 63, pixels));
        EXPECT_TRUE(FrameShowsScreen(pixels, (97 * 24 + 31) / 32 * 4, rect, 3, pattern.screen())) << Narrow(name);
    }
}

// A video as AVIFile reads it back: its video stream's header, format and every frame's bytes.
struct AviVideo {
    AVISTREAMINFOW info;
    BITMAPINFOHEADER format;
    std::vector<std::vector<BYTE>> frames;
};

::testing::AssertionResult ReadAvi(const std::wstring& path, AviVideo& video) {
    std::string failure;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    HRESULT hr = AVIFileOpenW(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    if (hr != AVIERR_OK) failure = "AVIFileOpenW: Got hr " + Hr(hr);
    if (failure.empty() && (hr = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0)) != AVIERR_OK)
        failure = "AVIFileGetStream, the first video stream: Got hr " + Hr(hr);
    video.info = AVISTREAMINFOW();
    if (failure.empty() && (hr = AVIStreamInfoW(stream, &video.info, sizeof video.info)) != AVIERR_OK)
        failure = "AVIStreamInfoW: Got hr " + Hr(hr);
    BYTE format[1024] = {};
    LONG formatSize = sizeof format;
    if (failure.empty() && (hr = AVIStreamReadFormat(stream, 0, format, &formatSize)) != AVIERR_OK)
        failure = "AVIStreamReadFormat: Got hr " + Hr(hr);
    if (failure.empty() && formatSize < static_cast<LONG>(sizeof(BITMAPINFOHEADER)))
        failure = "a format of " + std::to_string(formatSize) + " bytes";
    std::memcpy(&video.format, format, sizeof video.format);
    video.frames.clear();
    for (LONG n = 0; failure.empty() && n < static_cast<LONG>(video.info.dwLength); ++n) {
        std::vector<BYTE> frame(video.format.biSizeImage + 16, 0xA5);
        LONG bytes = -1;
        LONG samples = -1;
        hr = AVIStreamRead(stream, n, 1, frame.data(), static_cast<LONG>(frame.size()), &bytes, &samples);
        if (hr != AVIERR_OK || samples != 1)
            failure = "AVIStreamRead of frame " + std::to_string(n) + ": Got hr " + Hr(hr) + ", " +
                      std::to_string(samples) + " samples";
        frame.resize(bytes < 0 ? 0 : bytes);
        video.frames.push_back(frame);
    }
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
    AVIFileExit();
    if (!failure.empty()) return ::testing::AssertionFailure() << Narrow(path) << ": " << failure;
    return ::testing::AssertionSuccess();
}

// A line of the output from `from` on, without its end (\n or \r\n).
std::string LineAt(const std::string& out, size_t from) {
    const size_t end = out.find_first_of("\r\n", from);
    return out.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The text after `label` on its line of the summary, or "".
std::string SummaryText(const std::string& out, const std::string& label) {
    const size_t at = out.find("\n" + label);
    if (at == std::string::npos) return "";
    return LineAt(out, out.find_first_not_of(' ', at + 1 + label.size()));
}

// --out FILE.avi beside --out DIR, in one run: the video has one frame for every frame index from
// 0 to the last delivered, at the clock's rate as dwRate / dwScale; its frame n is the BMP of
// index n with the rows bottom-up, or, for an index the engine skipped, the BMP before it. Rows
// with and without padding; a whole and a fractional rate; a rate fast enough that the engine
// skips indices under Wine (the checks hold whether it does or not).
TEST(Record, AviVideoHoldsTheDeliveredFramesAtTheClocksRate) {
    struct Case {
        const char* arguments;
        int width, height;
        DWORD rate, scale;
        const char* shown;  // the rate in the summary
        long delivered;     // -1: whatever the time gave
    };
    const Case cases[] = {
        {"--scene --fps 25 --frames 20", 320, 240, 25, 1, "25", 20},
        {"--scene --rect 500,300,661,421 --fps 29.97 --seconds 1", 161, 121, 2997, 100, "29.97", -1},
        {"--scene --rect 40,40,201,161 --fps 250 --frames 40", 161, 121, 250, 1, "250", 40},
    };
    for (const Case& c : cases) {
        ScratchFolder out;
        const std::wstring folder = out.path() + L"\\frames";
        const std::wstring video = out.path() + L"\\video.avi";
        const std::string arguments = std::string(c.arguments) + " --out " + Narrow(folder) + " --out " + Narrow(video);
        SCOPED_TRACE("record " + arguments);
        const ChildRun run = RunRecord(Widen(arguments));
        ASSERT_TRUE(run.exited) << run.out << run.err;
        ASSERT_EQ(run.code, 0u) << run.out << run.err;
        const long delivered = SummaryValue(run.out, "frames delivered:");
        if (c.delivered >= 0) {
            EXPECT_EQ(delivered, c.delivered) << run.out;
        }
        const std::string gaps = SummaryText(run.out, "index gaps:");
        const long skipped = std::strtol(gaps.c_str() + gaps.find('(') + 1, nullptr, 10);

        const std::vector<std::wstring> files = ScratchFolder::FilesIn(folder, L"frame-*.bmp");
        ASSERT_EQ(static_cast<long>(files.size()), delivered) << run.out;
        AviVideo avi;
        ASSERT_TRUE(ReadAvi(video, avi));
        EXPECT_EQ(avi.info.fccType, streamtypeVIDEO);
        EXPECT_EQ(avi.info.dwRate, c.rate) << "dwScale " << avi.info.dwScale;
        EXPECT_EQ(avi.info.dwScale, c.scale) << "dwRate " << avi.info.dwRate;
        EXPECT_EQ(avi.info.dwStart, 0u) << "the video starts at the clock's 0";
        EXPECT_EQ(avi.format.biWidth, c.width);
        EXPECT_EQ(avi.format.biHeight, c.height) << "positive: bottom-up rows";
        EXPECT_EQ(avi.format.biBitCount, 24);
        EXPECT_EQ(avi.format.biCompression, static_cast<DWORD>(BI_RGB));
        const unsigned last = IndexOf(files.back());
        ASSERT_EQ(avi.info.dwLength, last + 1) << "one video frame per index up to the last, " << Narrow(files.back());
        EXPECT_EQ(static_cast<long>(avi.info.dwLength), delivered + skipped) << run.out;

        const int stride = (c.width * 24 + 31) / 32 * 4;
        size_t file = 0;
        std::vector<BYTE> bmp;
        long repeated = 0;
        for (unsigned n = 0; n < avi.info.dwLength; ++n) {
            if (file < files.size() && IndexOf(files[file]) == n) {
                ASSERT_TRUE(ReadFrameBmp(folder + L"\\" + files[file], c.width, c.height, bmp));
                ++file;
            } else {
                ++repeated;
            }
            const std::vector<BYTE>& frame = avi.frames[n];
            ASSERT_EQ(frame.size(), static_cast<size_t>(stride) * c.height) << "video frame " << n;
            for (int y = 0; y < c.height; ++y)
                ASSERT_EQ(std::memcmp(&frame[static_cast<size_t>(c.height - 1 - y) * stride], &bmp[static_cast<size_t>(y) * stride],
                                      stride),
                          0)
                    << "video frame " << n << ", row " << y << " from the top, against " << Narrow(files[file - 1]);
        }
        EXPECT_EQ(repeated, skipped);
        EXPECT_EQ(SummaryText(run.out, "video:"), std::to_string(avi.info.dwLength) + " frames of " +
                                                      std::to_string(c.width) + "x" + std::to_string(c.height) +
                                                      ", 24-bit, at " + c.shown +
                                                      " a second (" + std::to_string(c.rate) + "/" +
                                                      std::to_string(c.scale) + "), " + std::to_string(skipped) +
                                                      " for skipped indices");
    }
}

// The summary names each output as the user gave it: a relative name stays relative, and the
// machine's own folders do not show.
TEST(Record, SummaryNamesTheOutputsAsGiven) {
    ScratchFolder out(ScratchFolder::kRelative);
    const std::string folder = Narrow(out.path()) + "\\frames";
    const std::string video = Narrow(out.path()) + "/video.avi";
    const ChildRun run = RunRecord(Widen("--scene --fps 30 --frames 5 --out " + folder + " --out " + video));
    ASSERT_TRUE(run.exited) << run.out << run.err;
    ASSERT_EQ(run.code, 0u) << run.out << run.err;
    const size_t into = run.out.find(" into ");
    ASSERT_NE(into, std::string::npos) << run.out;
    EXPECT_EQ(LineAt(run.out, into), " into " + folder + " and " + video) << run.out;
    EXPECT_EQ(SummaryText(run.out, "output folder:"), folder) << run.out;
    EXPECT_EQ(SummaryText(run.out, "output file:"), video) << run.out;
    wchar_t here[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(run.out.find(Narrow(std::wstring(here, length))), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(":\\"), std::string::npos) << "an absolute path in\n" << run.out;
}

// Under a script that runs record.exe for its user, the messages and the usage name the command
// that user typed, from RECORD_COMMAND_NAME; without it (or empty), record.
TEST(Record, MessagesNameTheCommandTyped) {
    struct Case {
        const wchar_t* variable;  // nullptr: unset
        const char* name;
    };
    const Case cases[] = {{nullptr, "record"}, {L"scripts/demo.sh", "scripts/demo.sh"}, {L"", "record"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("RECORD_COMMAND_NAME ") + (c.variable ? "'" + Narrow(c.variable) + "'" : "unset"));
        ScopedEnvironment variable(L"RECORD_COMMAND_NAME", c.variable);
        const std::string name = c.name;
        ScratchFolder out;
        const ChildRun refused = RunRecord(L"--scene --fps 0 --frames 5 --out " + out.path(), 20000);
        ASSERT_TRUE(refused.exited);
        EXPECT_EQ(refused.code, 2u);
        EXPECT_EQ(refused.err.rfind(name + ": --fps takes", 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find("(" + name + " --help shows the arguments)"), std::string::npos) << refused.err;
        const ChildRun help = RunRecord(L"--help", 20000);
        ASSERT_TRUE(help.exited);
        EXPECT_EQ(help.code, 0u);
        EXPECT_EQ(help.out.rfind("usage: " + name + " --rect L,T,R,B --fps N", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\n       " + name + " --scene"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("N from 0.001 to 1000"), std::string::npos) << "the rate's limits, in\n" << help.out;
    }
}

// An output's display scale and colour at the end of its line, from an engine that gives them.
TEST(Record, ScaleAndColourOfEachOutput) {
    struct Case {
        UINT dpi, format, whiteLevel;
        const char* tail;
    };
    const Case cases[] = {
        {96, DXGICAPTURE_FORMAT_BGRA8, 0, ", scale 100% (96 DPI), 8-bit colour\n"},
        {144, DXGICAPTURE_FORMAT_RGBA16F, 2500, ", scale 150% (144 DPI), HDR (16-bit float), SDR white 200 nits\n"},
        {120, DXGICAPTURE_FORMAT_NONE, 0, ", scale 125% (120 DPI)\n"},
        {0, DXGICAPTURE_FORMAT_BGRA8, 0, ", scale unknown, 8-bit colour\n"},
    };
    for (const Case& c : cases) {
        DXGICaptureStatus status = {};
        status.size = sizeof status;
        status.dpiAwareness = DXGICAPTURE_DPI_AWARENESS_PER_MONITOR_V2;
        status.outputCount = 1;
        status.outputs[0].desktop = {0, 0, 1920, 1080};
        status.outputs[0].backend = DXGICAPTURE_BACKEND_DUPLICATION;
        status.outputDpi[0] = c.dpi;
        status.outputFormat[0] = c.format;
        status.outputSdrWhiteLevel[0] = c.whiteLevel;
        const std::string summary = StatusSummary(status);
        EXPECT_NE(summary.find(std::string(": desktop duplication, working") + c.tail), std::string::npos) << summary;
        EXPECT_NE(summary.find("\nDPI awareness:     per-monitor (version 2)\n"), std::string::npos) << summary;
    }
}

// An output's rotation in words, alone and on its line of the summary.
TEST(Record, RotationInWords) {
    struct Case {
        UINT rotation;
        const char* words;
    };
    const Case cases[] = {
        {DXGI_MODE_ROTATION_UNSPECIFIED, "rotation unspecified"}, {DXGI_MODE_ROTATION_IDENTITY, "upright"},
        {DXGI_MODE_ROTATION_ROTATE90, "rotated 90 degrees"},      {DXGI_MODE_ROTATION_ROTATE180, "rotated 180 degrees"},
        {DXGI_MODE_ROTATION_ROTATE270, "rotated 270 degrees"},    {7, "unknown rotation 7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RotationName(c.rotation), c.words) << "rotation " << c.rotation;
        DXGICaptureStatus status = {};
        // An engine without the display-scaling members: the line ends with the reason.
        status.size = DXGICAPTURE_STATUS_SIZE_3;
        status.outputCount = 1;
        status.outputs[0].desktop = {1280, 0, 2048, 1024};
        status.outputs[0].adapter = 1;
        status.outputs[0].output = 2;
        status.outputs[0].rotation = c.rotation;
        status.outputs[0].backend = DXGICAPTURE_BACKEND_DUPLICATION;
        status.outputs[0].reason = DXGICAPTURE_REASON_OK;
        const std::string summary = StatusSummary(status);
        EXPECT_NE(summary.find("\noutput 2:          (1280,0)-(2048,1024) adapter 1, " + std::string(c.words) +
                               ": desktop duplication, working\n"),
                  std::string::npos)
            << summary;
    }
}

// --fps as the fraction that the clock and an AVI header take.
TEST(Record, RatesAsFractions) {
    struct Case {
        double fps;
        unsigned long numerator, denominator;
    };
    const Case cases[] = {
        {30, 30, 1},           {29.97, 2997, 100}, {59.94, 2997, 50}, {23.976, 2997, 125}, {12.5, 25, 2},
        {1000, 1000, 1},       {0.001, 1, 1000},   {1.0 / 3, 1, 3},   {0.3, 3, 10},        {999.999, 999999, 1000},
    };
    for (const Case& c : cases) {
        const FrameRate rate = FrameRateOf(c.fps);
        EXPECT_EQ(rate.numerator, c.numerator) << c.fps << " gave " << rate.numerator << "/" << rate.denominator;
        EXPECT_EQ(rate.denominator, c.denominator) << c.fps << " gave " << rate.numerator << "/" << rate.denominator;
    }
}

}  // namespace
