// SPDX-License-Identifier: MIT
// RecordOptions: the recorder's command line.
//
//   record --rect L,T,R,B --fps N (--seconds S | --frames N) [--cursor] --out DIR|FILE.avi ...
//   record --scene [--rect L,T,R,B] --fps N (--seconds S | --frames N) [--cursor] --out DIR|FILE.avi ...
//   record --check[=FILE]
//
// Everything is checked here, before anything is opened or captured: a rectangle of four integers
// with right > left and bottom > top, a rate above 0 and at most kMaxFps, exactly one positive
// length, one or more outputs (each a different name). An output whose name ends in .avi (in any
// case) is an AVI file, any other a folder of BMP files. Whether they can be written is the
// caller's to find out. --check (the machine's report, see CheckRun.h) comes alone; its file is
// kDefaultCheckFile unless given as --check=FILE.
#ifndef RECORD_RECORDOPTIONS_H
#define RECORD_RECORDOPTIONS_H

#include <windows.h>

#include <string>
#include <vector>

// The engine paces its capture in whole milliseconds, so it captures at most 1000 frames a second.
const double kMaxFps = 1000.0;

// A frame rate as a fraction: numerator frames every denominator seconds. The recorder's clock
// and an AVI file's header both take the rate from here.
struct FrameRate {
    unsigned long numerator;
    unsigned long denominator;
    double FrameMilliseconds() const { return 1000.0 * denominator / numerator; }
};

// The fraction nearest to fps (above 0, at most kMaxFps) with a denominator of at most 1000000:
// 30 is 30/1, 29.97 is 2997/100, 12.5 is 25/2.
FrameRate FrameRateOf(double fps);

struct RecordOutput {
    std::wstring name;  // as given
    bool avi;           // a file ending in .avi; otherwise a folder
};

struct RecordOptions {
    RECT rect = {0, 0, 0, 0};
    bool haveRect = false;
    bool scene = false;
    bool cursor = false;  // draw the mouse pointer into the frames
    double fps = 0.0;      // as given
    FrameRate rate = {0, 1};  // fps as a fraction
    double seconds = 0.0;  // 0: not given
    unsigned frames = 0;   // 0: not given
    std::vector<RecordOutput> outputs;
    bool help = false;
    bool check = false;
    std::wstring checkFile;  // with check: where the report goes
};

// Where `record --check` writes its report when no file is given: in the current folder.
const wchar_t* const kDefaultCheckFile = L"record-check.txt";

// The scene's place when --scene comes without --rect.
const RECT kDefaultSceneRect = {96, 64, 416, 304};

// Parses the arguments after the program's name. On failure returns false and a one-line
// message in error.
bool ParseRecordOptions(const std::vector<std::wstring>& args, RecordOptions& options, std::string& error);

// The usage text of examples/record/usage.txt (which scripts/demo.sh --help prints as it is),
// naming the command as `program`.
std::string RecordUsage(const std::string& program);

#endif
