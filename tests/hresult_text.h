// How every suite prints an HRESULT in a failure message: in hex, as "Got hr " << Hr(hr).
// Works on both builds (winsim's HRESULT is 32 bits wide; so is the SDK's).
#ifndef TESTS_HRESULT_TEXT_H
#define TESTS_HRESULT_TEXT_H

#include <windows.h>

#include <cstdio>
#include <string>

inline std::string Hr(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    return text;
}

#endif
