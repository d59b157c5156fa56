// SPDX-License-Identifier: MIT
// OutputFolder: the folder that receives the recorded frames, made ready before capture starts.
#ifndef RECORD_OUTPUTFOLDER_H
#define RECORD_OUTPUTFOLDER_H

#include <string>

// Creates the folder (and any missing parents) and proves that a file can be written there.
// On success fullPath holds its absolute name; on failure returns false with a one-line reason.
bool PrepareOutputFolder(const std::wstring& name, std::wstring& fullPath, std::string& error);

// The system's text for a Win32 error code, on one line, with the code.
std::string SystemErrorText(unsigned long code);

// A path for messages: printable ASCII as is, anything else as '?'.
std::string PrintablePath(const std::wstring& path);

#endif
