// SPDX-License-Identifier: MIT
// How every suite prints an HRESULT in a failure message: in hex, as "Got hr " << Hr(hr), or
// through EXPECT_HR / ASSERT_HR, which compare two HRESULTs and name both in hex when they differ.
// Works on both builds (winsim's HRESULT is 32 bits wide; so is the SDK's).
#ifndef TESTS_HRESULT_TEXT_H
#define TESTS_HRESULT_TEXT_H

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

inline std::string Hr(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    return text;
}

inline ::testing::AssertionResult SameHr(const char* gotText, const char* expectedText, HRESULT got, HRESULT expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << gotText << ": Got hr " << Hr(got) << ", expected " << expectedText << " ("
                                         << Hr(expected) << ")";
}
#define EXPECT_HR(got, expected) EXPECT_PRED_FORMAT2(SameHr, got, expected)
#define ASSERT_HR(got, expected) ASSERT_PRED_FORMAT2(SameHr, got, expected)

#endif
