// SPDX-License-Identifier: MIT
// Window messages for the test's own windows while it waits for the engine.
#ifndef TESTS_WINDOWS_MESSAGE_PUMP_H
#define TESTS_WINDOWS_MESSAGE_PUMP_H

#include <windows.h>

#include <functional>

inline void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps messages until done() holds or timeoutMs have passed; says whether done() held.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (done()) return true;
        if (GetTickCount() - start >= timeoutMs) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
}

inline void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

#endif
