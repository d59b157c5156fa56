// SPDX-License-Identifier: MIT
// The Windows suites unload DXGICapture.dll when their last test is done, as a host that loads
// the engine for a while does, so its capture object is destroyed while the process is whole.
// (What a host that never unloads sees at exit is process_exit_test's business.)
#ifndef TESTS_WINDOWS_ENGINE_UNLOAD_H
#define TESTS_WINDOWS_ENGINE_UNLOAD_H

#include <gtest/gtest.h>

#include <windows.h>

class UnloadEngineAtEnd : public ::testing::Environment {
public:
    void TearDown() override {
        if (HMODULE module = GetModuleHandleW(L"DXGICapture.dll")) FreeLibrary(module);
    }
};

inline ::testing::Environment* const g_unloadEngineAtEnd = ::testing::AddGlobalTestEnvironment(new UnloadEngineAtEnd);

#endif
