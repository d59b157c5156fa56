// SPDX-License-Identifier: MIT
// The sample recorder as a user runs it: record.exe beside the DLL, its arguments, its exit
// status and summary, and the BMP files it leaves, read back and checked pixel by pixel.
#include "child_process.h"
#include "engine_unload.h"
#include "pattern_window.h"
#include "wine.h"

#include "RecordOptions.h"
#include "RecordUsageText.h"
#include "ScenePattern.h"

#include <algorithm>
#include <cstdlib>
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


// A folder name under the temporary folder that does not exist yet; removed with what the
// recorder wrote into it.
class ScratchFolder {
public:
    ScratchFolder() {
        static int count = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"record-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++count);
    }
    ~ScratchFolder() {
        for (const std::wstring& name : Files(L"*")) DeleteFileW((path_ + L"\\" + name).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    bool Exists() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::vector<std::wstring> Files(const std::wstring& pattern) const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path_ + L"\\" + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::wstring path_;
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
    };
    for (const Case& c : cases) {
        ScratchFolder out;
        std::string arguments = c.arguments;
        for (const auto& hole : {std::make_pair(std::string("{out}"), Narrow(out.path())),
                                 std::make_pair(std::string("{program}"), Narrow(program))}) {
            const size_t at = arguments.find(hole.first);
            if (at != std::string::npos) arguments.replace(at, hole.first.size(), hole.second);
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

}  // namespace
