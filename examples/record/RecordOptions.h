// SPDX-License-Identifier: MIT
// RecordOptions: the recorder's command line.
//
//   record --rect L,T,R,B --fps N (--seconds S | --frames N) [--cursor] --out DIR
//   record --scene [--rect L,T,R,B] --fps N (--seconds S | --frames N) [--cursor] --out DIR
//
// Everything is checked here, before anything is opened or captured: a rectangle of four integers
// with right > left and bottom > top, a rate above 0, exactly one positive length, a folder name.
// Whether the folder can be written is the caller's to find out.
#ifndef RECORD_RECORDOPTIONS_H
#define RECORD_RECORDOPTIONS_H

#include <windows.h>

#include <string>
#include <vector>

struct RecordOptions {
    RECT rect = {0, 0, 0, 0};
    bool haveRect = false;
    bool scene = false;
    bool cursor = false;  // draw the mouse pointer into the frames
    double fps = 0.0;
    double seconds = 0.0;  // 0: not given
    unsigned frames = 0;   // 0: not given
    std::wstring out;
    bool help = false;
};

// The scene's place when --scene comes without --rect.
const RECT kDefaultSceneRect = {96, 64, 416, 304};

// Parses the arguments after the program's name. On failure returns false and a one-line
// message in error.
bool ParseRecordOptions(const std::vector<std::wstring>& args, RecordOptions& options, std::string& error);

// The usage text, as examples/record/usage.txt holds it (scripts/demo.sh --help prints that file).
const char* RecordUsage();

#endif
