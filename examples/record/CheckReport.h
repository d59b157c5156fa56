// SPDX-License-Identifier: MIT
// CheckReport: the text of `record --check` from what RunCheck found (CheckRun.h): the system,
// the adapters and outputs as the platform lists them, the host's DPI awareness, the short
// capture's counts and times, the engine's status (every output's back end and why, held frames,
// layout changes, the adapters that duplicate), the still area's comparison with GDI, and last a
// line to paste into a bug report.
//
// Pure functions of their argument: any thread.
#ifndef RECORD_CHECKREPORT_H
#define RECORD_CHECKREPORT_H

#include "CheckRun.h"

#include <string>

// The whole report, lines "label: value" each ending in a newline; its last line is BugReportLine.
std::string CheckReport(const CheckRun& run);

// One line without its newline, beginning "DXGICapture check:": the versions, the adapters and
// outputs counted, the back end, and the key counters.
std::string BugReportLine(const CheckRun& run);

// The system in words: "Windows 10.0 build 19045 (Windows 10)", with "Wine 8.0 (...)" after it under
// Wine; "unknown" where ntdll did not say.
std::string SystemName(const MachineFacts& machine);

// The value at percentile p (0 to 100, nearest rank) of values; 0 for none.
double Percentile(std::vector<double> values, double p);

#endif
