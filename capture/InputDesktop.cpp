// SPDX-License-Identifier: MIT
#include "capture/InputDesktop.h"

namespace {

bool SameName(const WCHAR* a, const WCHAR* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

void CopyName(WCHAR* to, const WCHAR* from, DWORD chars) {
    DWORD i = 0;
    for (; i + 1 < chars && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

}  // namespace

bool InputDesktop::NameOf(HDESK desktop, WCHAR* name) {
    DWORD needed = 0;
    name[0] = 0;
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, kNameChars * sizeof(WCHAR), &needed)) return false;
    name[kNameChars - 1] = 0;
    return true;
}

bool InputDesktop::KnowThreadDesktop() {
    if (m_known) return true;
    m_initial = GetThreadDesktop(GetCurrentThreadId());
    if (!m_initial || !NameOf(m_initial, m_initialName)) return false;
    CopyName(m_threadName, m_initialName, kNameChars);
    m_known = true;
    return true;
}

InputDesktop::Seen InputDesktop::Look() {
    if (m_pending) {
        CloseDesktop(m_pending);
        m_pending = nullptr;
    }
    if (!KnowThreadDesktop()) return Seen::Unreadable;
    // GENERIC_ALL, as WebRTC asks: a handle that SetThreadDesktop accepts.
    HDESK input = OpenInputDesktop(0, FALSE, GENERIC_ALL);
    if (!input) return Seen::Unreadable;
    WCHAR name[kNameChars];
    if (!NameOf(input, name)) {
        CloseDesktop(input);
        return Seen::Unreadable;
    }
    if (SameName(name, m_threadName)) {
        CloseDesktop(input);
        return Seen::Own;
    }
    m_pending = input;
    return Seen::Other;
}

bool InputDesktop::Follow() {
    if (!m_pending) return false;
    HDESK input = m_pending;
    m_pending = nullptr;
    WCHAR name[kNameChars];
    if (!NameOf(input, name)) {
        CloseDesktop(input);
        return false;
    }
    // Home again: the initial desktop's own handle, which needs no closing.
    const bool home = SameName(name, m_initialName);
    if (!SetThreadDesktop(home ? m_initial : input)) {
        CloseDesktop(input);
        return false;
    }
    // The thread is no longer on the desktop it followed before: that handle can be closed.
    if (m_followed) CloseDesktop(m_followed);
    m_followed = nullptr;
    if (home)
        CloseDesktop(input);
    else
        m_followed = input;
    CopyName(m_threadName, name, kNameChars);
    return true;
}

void InputDesktop::Leave() {
    if (m_pending) CloseDesktop(m_pending);
    m_pending = nullptr;
    if (m_followed) {
        SetThreadDesktop(m_initial);
        CloseDesktop(m_followed);
        m_followed = nullptr;
    }
    m_known = false;
    m_initial = nullptr;
}
