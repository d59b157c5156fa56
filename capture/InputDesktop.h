// SPDX-License-Identifier: MIT
// InputDesktop: the desktop that receives input, seen from the capture thread, and the thread
// following it there.
//
// Windows shows the secure desktop ("Winlogon") for a UAC prompt, the lock screen and
// Ctrl+Alt+Del. Nothing of it can be read from a thread on the user's desktop: duplications lose
// access and new ones are refused, and GDI reads fail or give black. A process that may open the
// input desktop (a service running as LocalSystem in the user's session, as remote-support tools
// do) can put its thread on it with SetThreadDesktop and capture it there, as WebRTC's capturers
// do; any other process can only tell that the input desktop is not its own, because
// OpenInputDesktop refuses it.
//
// Look is cheap (OpenInputDesktop, the desktop's name, CloseDesktop): the capture loop asks it on
// a failed attempt and before a whole-frame GDI grab. Desktops are told apart by name, as
// WebRTC's do.
//
// Ownership: owns the handle of the desktop it followed (until it goes home or Leave); the
// thread's initial desktop handle needs no closing. Threads: the capture thread only; one object
// serves one capture thread from its first Look to Leave. Follow needs the thread to hold no
// windows, hooks or device contexts on its current desktop: the caller lets go of its back ends
// first. Failures: a desktop that cannot be opened or named, or a SetThreadDesktop that fails,
// is Unreadable.
#ifndef DXGICAPTURE_INPUTDESKTOP_H
#define DXGICAPTURE_INPUTDESKTOP_H

#include <windows.h>

class InputDesktop {
public:
    enum class Seen {
        Own,         // the input desktop is the one the thread is on
        Other,       // another one, which this process may open: Follow puts the thread on it
        Unreadable,  // another one, which this process may not open (or name)
    };

    InputDesktop() = default;
    ~InputDesktop() { Leave(); }
    InputDesktop(const InputDesktop&) = delete;
    InputDesktop& operator=(const InputDesktop&) = delete;

    Seen Look();
    // After Look said Other: puts the thread on the input desktop (its initial one again where
    // that is it). False if the thread stays where it was.
    bool Follow();
    // Whether the thread is on a desktop other than its initial one.
    bool Followed() const { return m_followed != nullptr; }
    // Puts the thread back on its initial desktop and closes the one it followed.
    void Leave();

private:
    static const DWORD kNameChars = 64;
    // The desktop's name into name (kNameChars); false if it cannot be had.
    static bool NameOf(HDESK desktop, WCHAR* name);
    // The name of the desktop the thread is on, learnt on the first Look; false if unknown.
    bool KnowThreadDesktop();

    HDESK m_initial = nullptr;   // the thread's own desktop: not to be closed
    HDESK m_followed = nullptr;  // owned: the desktop the thread was put on
    HDESK m_pending = nullptr;   // owned: the input desktop Look found, until Follow or the next Look
    bool m_known = false;
    WCHAR m_threadName[kNameChars] = {};
    WCHAR m_initialName[kNameChars] = {};
};

#endif
