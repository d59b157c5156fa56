// SPDX-License-Identifier: MIT
// What `record --check` must say of the machine it runs on, found here by calls of the suite's own
// (USER's monitors, a DXGI factory's adapters and outputs, Wine's ntdll export): each monitor a
// display line with its rectangle, each adapter a line with its name, the counts, Wine's identity
// under Wine, and the line for a bug report last, in the file as on the screen.
#ifndef TESTS_WINDOWS_CHECK_REPORT_H
#define TESTS_WINDOWS_CHECK_REPORT_H

#include "wine.h"

#include <gtest/gtest.h>

#include <dxgi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace checkreport {

inline BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
    reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
    return TRUE;
}

inline std::string RectText(const RECT& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
    return text;
}

inline std::string WithoutCarriageReturns(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

inline std::vector<std::string> LinesStarting(const std::string& text, const std::string& label) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(label, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

struct Adapters {
    std::vector<std::string> names;
    size_t outputs = 0;
};

inline Adapters ListAdapters() {
    Adapters found;
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) return found;
    IDXGIAdapter1* adapter = nullptr;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a) {
        DXGI_ADAPTER_DESC1 desc = {};
        adapter->GetDesc1(&desc);
        std::string name;
        for (const WCHAR* c = desc.Description; *c; ++c) name += *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '?';
        found.names.push_back(name);
        IDXGIOutput* output = nullptr;
        for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
            ++found.outputs;
            output->Release();
        }
        adapter->Release();
    }
    factory->Release();
    return found;
}

// The report (record.exe's standard output up to "report written to", and the file's text) holds
// what this machine is.
inline void ExpectTrueOfThisMachine(const std::string& out, const std::string& file) {
    const std::string text = WithoutCarriageReturns(file);
    const std::string screen = WithoutCarriageReturns(out);
    ASSERT_FALSE(text.empty()) << "no report in the file";
    EXPECT_NE(screen.find(text), std::string::npos) << "the file is what the screen showed:\n" << text << "\n---\n" << screen;
    EXPECT_EQ(text.rfind("DXGICapture check: the machine as the engine and the platform describe it\n", 0), 0u) << text;

    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    const Adapters adapters = ListAdapters();
    const std::vector<std::string> monitorLines = LinesStarting(text, "monitors:");
    ASSERT_EQ(monitorLines.size(), 1u) << text;
    EXPECT_EQ(monitorLines[0].rfind("monitors:          " + std::to_string(monitors.size()) + " ", 0), 0u) << monitorLines[0];
    EXPECT_EQ(LinesStarting(text, "adapters:"), std::vector<std::string>{"adapters:          " + std::to_string(adapters.names.size())});
    ASSERT_EQ(LinesStarting(text, "adapter ").size(), adapters.names.size()) << text;
    for (size_t a = 0; a < adapters.names.size(); ++a) {
        const std::string line = LinesStarting(text, "adapter " + std::to_string(a) + ":").at(0);
        EXPECT_NE(line.find("\"" + adapters.names[a] + "\""), std::string::npos) << line;
        EXPECT_EQ(line.find("the default adapter") != std::string::npos, a == 0) << line;
    }
    const std::vector<std::string> displays = LinesStarting(text, "display ");
    EXPECT_EQ(displays.size(), adapters.outputs) << text;
    for (const RECT& monitor : monitors) {
        bool found = false;
        for (const std::string& line : displays) found |= line.find(" " + RectText(monitor) + ", ") != std::string::npos;
        EXPECT_TRUE(found) << "no display line for the monitor " << RectText(monitor) << " in\n" << text;
    }
    const std::string bits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    EXPECT_EQ(LinesStarting(text, "program:"), std::vector<std::string>{"program:           record, " + bits});
    const std::vector<std::string> system = LinesStarting(text, "system:");
    ASSERT_EQ(system.size(), 1u) << text;
    // The engine's own status lines and the capture's counts.
    EXPECT_EQ(LinesStarting(text, "frames failed:"), std::vector<std::string>{"frames failed:     0"}) << text;
    EXPECT_EQ(LinesStarting(text, "output ").size(), adapters.outputs) << "the status of every output:\n" << text;
    EXPECT_EQ(LinesStarting(text, "host DPI:").at(0).rfind("host DPI:          per-monitor (version ", 0), 0u)
        << "record.exe's manifest: " << text;

    // The last line, to paste.
    const size_t last = text.rfind('\n', text.size() - 2);
    ASSERT_NE(last, std::string::npos);
    const std::string line = text.substr(last + 1, text.size() - last - 2);
    const size_t before = text.rfind('\n', last - 1);
    ASSERT_NE(before, std::string::npos);
    EXPECT_EQ(text.substr(before + 1, last - before - 1), "To paste into a bug report:") << text;
    EXPECT_EQ(line.rfind("DXGICapture check: engine 1.2.0, record " + bits + ", Windows ", 0), 0u) << line;
    const std::string counts = std::to_string(adapters.names.size()) + (adapters.names.size() == 1 ? " adapter, " : " adapters, ") +
                               std::to_string(adapters.outputs) + (adapters.outputs == 1 ? " output;" : " outputs;");
    EXPECT_NE(line.find("; " + counts), std::string::npos) << line;
    if (RunningOnWine()) {
        typedef const char*(__cdecl * WineGetVersionFn)(void);
        const auto wineVersion = reinterpret_cast<WineGetVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
        const std::string version = wineVersion();
        EXPECT_NE(system[0].find(", as Wine " + version + " reports it on "), std::string::npos) << system[0];
        EXPECT_NE(line.find(", Wine " + version + "; "), std::string::npos) << line;
        // Wine's DuplicateOutput answers E_NOTIMPL: every output through GDI, and the still area
        // is the same GDI picture both ways.
        EXPECT_NE(line.find("; back end GDI (duplication set-up refused, hr 0x80004001); outputs 0 duplicated, " +
                            std::to_string(adapters.outputs) + " GDI, 0 none; "),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("; still area 0 of 230400 bytes differ"), std::string::npos) << line;
    } else {
        EXPECT_EQ(system[0].find("Wine"), std::string::npos) << system[0];
        EXPECT_NE(line.find("; still area "), std::string::npos) << line;
    }
    EXPECT_NE(line.find(", 0 failed"), std::string::npos) << line;
}

}  // namespace checkreport

#endif
