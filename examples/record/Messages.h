// SPDX-License-Identifier: MIT
// Messages: how the recorder names itself and the things it reports on.
//
// The recorder's messages start with the name of the command the user typed: "record", or the
// value of the environment variable RECORD_COMMAND_NAME when a script that runs record.exe for
// the user sets it (scripts/demo.sh sets it to its own name, so its user reads
// "scripts/demo.sh: ..." and "scripts/demo.sh --help").
#ifndef RECORD_MESSAGES_H
#define RECORD_MESSAGES_H

#include <string>

// The command's name for messages and the usage text; printable ASCII.
std::string CommandName();

// The system's text for a Win32 error code, on one line, with the code.
std::string SystemErrorText(unsigned long code);

// A path or argument for messages: printable ASCII as is, anything else as '?'.
std::string PrintablePath(const std::wstring& path);

#endif
