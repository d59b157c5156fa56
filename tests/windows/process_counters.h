// SPDX-License-Identifier: MIT
// What the process holds: its kernel handles and its GDI objects.
//
// GetProcessHandleCount and GetGuiResources answer on Windows; Wine 8 answers 0 to both. There
// the handle count comes from the system's handle table (NtQuerySystemInformation, our process's
// entries), and the GDI count from the process's GDI handle table, probed slot by slot with
// GetObjectType. Both are proven to count in the suites before they are relied on.
#ifndef TESTS_WINDOWS_PROCESS_COUNTERS_H
#define TESTS_WINDOWS_PROCESS_COUNTERS_H

#include <windows.h>

#include <vector>

namespace process_counters {

// The layout of the system's extended handle list (information class 64).
struct HandleEntry {
    void* object;
    ULONG_PTR process;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

typedef LONG(NTAPI* QuerySystemInformation)(ULONG, void*, ULONG, ULONG*);

inline long FromSystemHandleTable() {
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<BYTE> buffer(1 << 16);
    const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    LONG status;
    ULONG length = 0;
    while ((status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) == kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0) return -1;
    const HandleList* list = reinterpret_cast<const HandleList*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    long count = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].process == self) ++count;
    return count;
}

}  // namespace process_counters

// Kernel handles open in this process, or -1 when they cannot be counted.
inline long ProcessHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return static_cast<long>(count);
    return process_counters::FromSystemHandleTable();
}

// GDI objects of this process.
inline long ProcessGdiObjectCount() {
    const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (count > 0) return static_cast<long>(count);
    long live = 0;
    for (ULONG_PTR slot = 0; slot < 0x10000; ++slot)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(slot))) ++live;
    return live;
}

#endif
