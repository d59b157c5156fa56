// SPDX-License-Identifier: MIT
// Simulated desktops and sessions: the input desktop and the secure desktop, each thread's desktop,
// a session disconnected and reconnected, a remote session (see control.h for the sources).
#include "session.h"

#include "machine.h"

#include <dxgi.h>
#include <wtsapi32.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace winsim {
namespace detail {
namespace {

const char* NameOf(DesktopId desktop) { return desktop == DesktopId::Winlogon ? "Winlogon" : "Default"; }

// A handle from OpenInputDesktop: the desktop it names.
struct DesktopHandle {
    DesktopId desktop;
};

struct SessionState {
    DesktopId input = DesktopId::Default;
    bool opensSecure = false;
    OffDesktopScreen offDesktop = OffDesktopScreen::Fails;
    bool disconnected = false;
    unsigned notAvailable = 0;
    bool remote = false;
    std::map<DWORD, HDESK> threads;  // threads put on a desktop by SetThreadDesktop
    std::map<HDESK, std::unique_ptr<DesktopHandle>> handles;
    // Buffers WTSQuerySessionInformationW gave out, until WTSFreeMemory.
    std::map<void*, std::unique_ptr<WTS_CONNECTSTATE_CLASS>> queries;
    // The default desktop's picture while the secure desktop shows.
    RECT savedBounds{};
    std::vector<DWORD> saved;
};

std::mutex& SessionLock() {
    static std::mutex lock;
    return lock;
}

SessionState& Session() {
    static SessionState state;
    return state;
}

// The initial desktop's handle: every thread's until SetThreadDesktop, never closed.
HDESK InitialHandle() {
    static DesktopHandle initial{DesktopId::Default};
    return reinterpret_cast<HDESK>(&initial);
}

const bool registered = OnReset([] {
    std::lock_guard<std::mutex> guard(SessionLock());
    SessionState& state = Session();
    for (auto& handle : state.handles) Untrack(Kind::Handle, handle.first);
    for (auto& query : state.queries) Untrack(Kind::Handle, query.first);
    state = SessionState();
});

// The desktop a handle names; false for a handle that is none. SessionLock() held.
bool DesktopOfLocked(HDESK handle, DesktopId* desktop) {
    if (handle == InitialHandle()) {
        *desktop = DesktopId::Default;
        return true;
    }
    const auto found = Session().handles.find(handle);
    if (found == Session().handles.end()) return false;
    *desktop = found->second->desktop;
    return true;
}

DesktopId ThreadDesktopLocked(DWORD thread) {
    const auto found = Session().threads.find(thread);
    DesktopId desktop = DesktopId::Default;
    if (found != Session().threads.end()) DesktopOfLocked(found->second, &desktop);
    return desktop;
}

// A new desktop image of the pixels the outputs show now, or of `saved` (over `bounds`) where given.
void RepaintFrom(const RECT* bounds, const std::vector<DWORD>* saved) {
    RECT now;
    std::vector<DWORD> pixels;
    {
        std::lock_guard<std::mutex> guard(DesktopLock());
        now = DesktopState().bounds;
        pixels = DesktopState().pixels;
    }
    if (!bounds) {
        bounds = &now;
        saved = &pixels;
    }
    const RECT b = *bounds;
    const LONG width = b.right - b.left;
    PaintDesktop([&](LONG x, LONG y) {
        if (x < b.left || y < b.top || x >= b.right || y >= b.bottom) return DefaultDesktopPixel(x, y);
        return (*saved)[static_cast<size_t>(y - b.top) * width + static_cast<size_t>(x - b.left)];
    });
}

// Every duplication of every output loses access.
void LoseAllAccess() {
    const size_t outputs = Outputs().size();
    for (UINT output = 0; output < outputs; ++output) LoseAccess(output);
}

}  // namespace

DesktopId CallingThreadDesktop() {
    std::lock_guard<std::mutex> guard(SessionLock());
    return ThreadDesktopLocked(ThreadId());
}

ScreenRead ScreenReadFor(DesktopId desktop) {
    std::lock_guard<std::mutex> guard(SessionLock());
    const SessionState& state = Session();
    if (!state.disconnected && desktop == state.input) return ScreenRead::Pixels;
    return state.offDesktop == OffDesktopScreen::Fails ? ScreenRead::Fails : ScreenRead::Black;
}

HRESULT DuplicationRefusal() {
    std::lock_guard<std::mutex> guard(SessionLock());
    SessionState& state = Session();
    if (state.disconnected) return DXGI_ERROR_SESSION_DISCONNECTED;
    if (state.notAvailable) {
        --state.notAvailable;
        return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    if (state.input == DesktopId::Winlogon &&
        !(state.opensSecure && ThreadDesktopLocked(ThreadId()) == DesktopId::Winlogon))
        return E_ACCESSDENIED;
    return S_OK;
}

}  // namespace detail

void ShowSecureDesktop() {
    {
        std::lock_guard<std::mutex> guard(detail::SessionLock());
        detail::SessionState& state = detail::Session();
        if (state.input == detail::DesktopId::Winlogon) return;
        state.input = detail::DesktopId::Winlogon;
        std::lock_guard<std::mutex> desktopGuard(detail::DesktopLock());
        state.savedBounds = detail::DesktopState().bounds;
        state.saved = detail::DesktopState().pixels;
    }
    detail::LoseAllAccess();
    PaintDesktop(SecureDesktopPixel);
}

void HideSecureDesktop() {
    RECT bounds;
    std::vector<DWORD> saved;
    {
        std::lock_guard<std::mutex> guard(detail::SessionLock());
        detail::SessionState& state = detail::Session();
        if (state.input == detail::DesktopId::Default) return;
        state.input = detail::DesktopId::Default;
        bounds = state.savedBounds;
        saved.swap(state.saved);
    }
    detail::LoseAllAccess();
    detail::RepaintFrom(&bounds, &saved);
}

bool SecureDesktopShown() {
    std::lock_guard<std::mutex> guard(detail::SessionLock());
    return detail::Session().input == detail::DesktopId::Winlogon;
}

void SetOpensSecureDesktop(bool allowed) {
    std::lock_guard<std::mutex> guard(detail::SessionLock());
    detail::Session().opensSecure = allowed;
}

void SetOffDesktopScreen(OffDesktopScreen read) {
    std::lock_guard<std::mutex> guard(detail::SessionLock());
    detail::Session().offDesktop = read;
}

void DisconnectSession() {
    {
        std::lock_guard<std::mutex> guard(detail::SessionLock());
        detail::Session().disconnected = true;
        detail::Session().notAvailable = 0;
    }
    detail::LoseAllAccess();
}

void ReconnectSession(unsigned notAvailable) {
    {
        std::lock_guard<std::mutex> guard(detail::SessionLock());
        detail::Session().disconnected = false;
        detail::Session().notAvailable = notAvailable;
    }
    // The session's desktop is shown anew.
    detail::RepaintFrom(nullptr, nullptr);
}

void SetRemoteSession(bool remote) {
    std::lock_guard<std::mutex> guard(detail::SessionLock());
    detail::Session().remote = remote;
}

DWORD SecureDesktopPixel(LONG x, LONG y) {
    // A dim blue wash with a faint grain, as a UAC prompt's dimmed backdrop; never 0 in any channel.
    const DWORD grain = static_cast<DWORD>(x * 3 + y * 13) & 0x1F;
    return 0x77000000u | (0x20u + grain) << 16 | (0x30u + grain) << 8 | (0x80u + grain);
}

std::string ThreadDesktopName(DWORD threadId) {
    std::lock_guard<std::mutex> guard(detail::SessionLock());
    return detail::NameOf(detail::ThreadDesktopLocked(threadId));
}

namespace detail {
bool RemoteSession() {
    std::lock_guard<std::mutex> guard(SessionLock());
    return Session().remote;
}
}  // namespace detail

}  // namespace winsim

using namespace winsim::detail;

HDESK WINAPI OpenInputDesktop(DWORD flags, BOOL, ACCESS_MASK access) {
    const auto entered = Enter("OpenInputDesktop", {flags, access});
    if (entered) return nullptr;
    std::lock_guard<std::mutex> guard(SessionLock());
    SessionState& state = Session();
    if (state.input == DesktopId::Winlogon && !state.opensSecure) return nullptr;  // access denied
    auto handle = std::make_unique<DesktopHandle>(DesktopHandle{state.input});
    HDESK made = reinterpret_cast<HDESK>(handle.get());
    Track(winsim::Kind::Handle, made, std::string("desktop ") + NameOf(state.input));
    state.handles[made] = std::move(handle);
    return made;
}

BOOL WINAPI CloseDesktop(HDESK desktop) {
    const auto entered = Enter("CloseDesktop", {reinterpret_cast<long long>(desktop)});
    if (entered) return FALSE;
    std::lock_guard<std::mutex> guard(SessionLock());
    SessionState& state = Session();
    const auto found = state.handles.find(desktop);
    if (found == state.handles.end()) return FALSE;  // the initial desktop's handle included
    for (const auto& thread : state.threads)
        if (thread.second == desktop) return FALSE;  // a thread is on it
    Untrack(winsim::Kind::Handle, desktop);
    state.handles.erase(found);
    return TRUE;
}

HDESK WINAPI GetThreadDesktop(DWORD threadId) {
    const auto entered = Enter("GetThreadDesktop", {});
    if (entered) return nullptr;
    std::lock_guard<std::mutex> guard(SessionLock());
    const auto found = Session().threads.find(threadId);
    return found == Session().threads.end() ? InitialHandle() : found->second;
}

BOOL WINAPI SetThreadDesktop(HDESK desktop) {
    const auto entered = Enter("SetThreadDesktop", {reinterpret_cast<long long>(desktop)});
    if (entered) return FALSE;
    std::lock_guard<std::mutex> guard(SessionLock());
    DesktopId id;
    if (!DesktopOfLocked(desktop, &id)) return FALSE;
    if (desktop == InitialHandle())
        Session().threads.erase(ThreadId());
    else
        Session().threads[ThreadId()] = desktop;
    return TRUE;
}

BOOL WINAPI GetUserObjectInformationW(HANDLE object, int index, LPVOID info, DWORD length, DWORD* needed) {
    const auto entered = Enter("GetUserObjectInformationW", {reinterpret_cast<long long>(object), index, length});
    if (entered) return FALSE;
    std::lock_guard<std::mutex> guard(SessionLock());
    DesktopId id;
    if (index != UOI_NAME || !DesktopOfLocked(static_cast<HDESK>(object), &id)) return FALSE;
    const char* name = NameOf(id);
    const DWORD bytes = static_cast<DWORD>((std::strlen(name) + 1) * sizeof(WCHAR));
    if (needed) *needed = bytes;
    if (!info || length < bytes) return FALSE;
    WCHAR* out = static_cast<WCHAR*>(info);
    for (size_t i = 0; name[i]; ++i) out[i] = static_cast<WCHAR>(name[i]);
    out[std::strlen(name)] = 0;
    return TRUE;
}

BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                        DWORD* bytes) {
    const auto entered = Enter("WTSQuerySessionInformationW",
                               {reinterpret_cast<long long>(server), static_cast<long long>(sessionId), infoClass});
    if (entered) return FALSE;
    // The calling process's own session on this server, and its connection state: all winsim answers.
    if (server != WTS_CURRENT_SERVER_HANDLE || sessionId != WTS_CURRENT_SESSION || infoClass != WTSConnectState ||
        !buffer || !bytes)
        return FALSE;
    std::lock_guard<std::mutex> guard(SessionLock());
    SessionState& state = Session();
    auto answer = std::make_unique<WTS_CONNECTSTATE_CLASS>(state.disconnected ? WTSDisconnected : WTSActive);
    void* made = answer.get();
    Track(winsim::Kind::Handle, made, "WTSQuerySessionInformationW buffer");
    state.queries[made] = std::move(answer);
    *buffer = static_cast<LPWSTR>(made);
    *bytes = sizeof(WTS_CONNECTSTATE_CLASS);
    return TRUE;
}

void WINAPI WTSFreeMemory(PVOID memory) {
    const auto entered = Enter("WTSFreeMemory", {reinterpret_cast<long long>(memory)});
    (void)entered;  // a void call: a fault injected into it changes nothing
    std::lock_guard<std::mutex> guard(SessionLock());
    SessionState& state = Session();
    const auto found = state.queries.find(memory);
    if (found == state.queries.end()) return;
    Untrack(winsim::Kind::Handle, memory);
    state.queries.erase(found);
}
