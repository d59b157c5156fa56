// SPDX-License-Identifier: MIT
#include "CheckReport.h"

#include "StatusSummary.h"

#include <dxgi.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

std::string Line(const char* label, const std::string& value) {
    char text[96];
    std::snprintf(text, sizeof text, "%-19s", label);
    return text + value + "\n";
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string RectText(const RECT& r) {
    return Format("(%ld,%ld)-(%ld,%ld)", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
                  static_cast<long>(r.bottom));
}

std::string Hr(HRESULT hr) { return Format("hr %#010lx", static_cast<unsigned long>(static_cast<UINT>(hr))); }

std::string Plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string AdapterName(const MachineFacts& machine, UINT index) {
    if (index < machine.adapters.size()) return "adapter " + std::to_string(index) + " (\"" + machine.adapters[index].name + "\")";
    return "adapter " + std::to_string(index) + " (not listed here)";
}

std::string EngineVersion(const DXGICaptureStatus& status) {
    if (!status.size) return "unknown";
    return Format("%u.%u.%u", status.version >> 24, (status.version >> 16) & 0xFF, status.version & 0xFFFF);
}

std::string MachineLines(const MachineFacts& m) {
    std::string out;
    out += Line("system:", SystemName(m));
    out += Line("program:", "record, " + m.programBits);
    out += Line("remote session:", m.remoteSession ? "yes (GetSystemMetrics SM_REMOTESESSION)" : "no");
    out += Line("monitors:", std::to_string(m.monitors) + " (GetSystemMetrics SM_CMONITORS), virtual screen " +
                                 RectText(m.virtualScreen));
    std::string adapters = std::to_string(m.adapters.size());
    if (FAILED(m.factoryResult)) adapters += " (CreateDXGIFactory1 failed, " + Hr(m.factoryResult) + ")";
    out += Line("adapters:", adapters);
    for (UINT i = 0; i < m.adapters.size(); ++i) {
        const MachineFacts::Adapter& a = m.adapters[i];
        std::string text = "\"" + a.name + "\" LUID " +
                           Format("%08lx:%08lx", static_cast<unsigned long>(static_cast<UINT>(a.luid.HighPart)), static_cast<unsigned long>(a.luid.LowPart));
        if (i == 0) text += ", the default adapter";
        if (a.flags & DXGI_ADAPTER_FLAG_SOFTWARE) text += ", software";
        if (a.flags & DXGI_ADAPTER_FLAG_REMOTE) text += ", remote";
        text += ", " + (a.outputs ? Plural(a.outputs, "output", "outputs") : std::string("no output"));
        out += Line(Format("adapter %u:", i).c_str(), text);
    }
    for (size_t i = 0; i < m.outputs.size(); ++i) {
        const MachineFacts::Output& o = m.outputs[i];
        std::string text = o.deviceName + " " + RectText(o.desktop) + ", " + RotationName(o.rotation) + ", ";
        text += o.dpi ? Format("scale %u%% (%u DPI)", (o.dpi * 100 + 48) / 96, o.dpi) : std::string("scale unknown");
        if (o.colourKnown && o.bitsPerColor)
            text += Format(", %u bits per colour, %s", o.bitsPerColor, o.hdr ? "HDR on" : "SDR");
        else if (o.colourKnown)
            text += std::string(", bits per colour not given, ") + (o.hdr ? "HDR on" : "SDR");
        else
            text += ", colour unknown (no IDXGIOutput6)";
        if (o.sdrWhiteLevel)
            text += Format(", SDR white %lu nits (%lu)", static_cast<unsigned long>((o.sdrWhiteLevel * 80 + 500) / 1000),
                           static_cast<unsigned long>(o.sdrWhiteLevel));
        else
            text += ", SDR white level unknown";
        text += "; listed by adapter " + std::to_string(o.adapter) + " as its output " + std::to_string(o.index);
        if (o.sourceAdapter == kNoAdapterIndex)
            text += ", not found in the display configuration";
        else if (o.sourceAdapter == o.adapter)
            text += ", driven by it (display configuration)";
        else
            text += ", driven by adapter " + std::to_string(o.sourceAdapter) + " (display configuration)";
        out += Line(Format("display %u:", static_cast<unsigned>(i)).c_str(), text);
    }
    out += Line("host DPI:", m.hostAwareness + ", this program's thread");
    return out;
}

std::string CaptureLines(const CheckRun& run) {
    std::string out;
    const Recorder::Results& r = run.results;
    const std::string rate = run.rate.denominator == 1 ? std::to_string(run.rate.numerator)
                                                       : Format("%lu/%lu", run.rate.numerator, run.rate.denominator);
    out += Line("capture:", RectText(run.capture) + Format(", %ldx%ld at %s frames a second for %.1f s",
                                                             static_cast<long>(run.capture.right - run.capture.left),
                                                             static_cast<long>(run.capture.bottom - run.capture.top),
                                                             rate.c_str(), run.milliseconds / 1000.0));
    out += Line("frames delivered:", std::to_string(r.delivered));
    out += Line("frames failed:", std::to_string(r.failed));
    out += Line("index gaps:", Format("%u (%u frame indices skipped)", r.gaps, r.skipped));
    if (r.frameMs.empty()) {
        out += Line("frame times:", "none measured");
    } else {
        double sum = 0.0;
        for (double ms : r.frameMs) sum += ms;
        out += Line("frame times:", Format("mean %.2f ms, median %.2f ms, 95th percentile %.2f ms, max %.2f ms "
                                           "(%u frames, from the region asked for to delivery)",
                                           sum / r.frameMs.size(), Percentile(r.frameMs, 50), Percentile(r.frameMs, 95),
                                           Percentile(r.frameMs, 100), static_cast<unsigned>(r.frameMs.size())));
    }
    out += Line("lateness:", Format("mean %.1f ms, worst %.1f ms", r.meanLatenessMs, r.worstLatenessMs));
    return out;
}

std::string StatusLines(const CheckRun& run) {
    const DXGICaptureStatus& s = run.status;
    if (!s.size) return Line("back end:", "unknown (this engine reports no status)");
    std::string out;
    out += Line("frames posted:", std::to_string(s.framesPosted) + " (the engine's count)");
    out += StatusSummary(s);
    if (s.size < DXGICAPTURE_STATUS_SIZE_5) return out;
    out += Line("frames held:", std::to_string(s.framesHeld));
    out += Line("layout changes:", s.layoutChanges == 0 || s.lastLayoutChangeFrame == 0xFFFFFFFFu
                                       ? std::to_string(s.layoutChanges)
                                       : Format("%u, the last at frame index %u", s.layoutChanges, s.lastLayoutChangeFrame));
    out += Line("default device:", s.deviceAdapter == 0xFFFFFFFFu ? std::string("none, or not known")
                                                                  : "on " + AdapterName(run.machine, s.deviceAdapter));
    for (UINT i = 0; i < s.outputCount && i < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++i) {
        const DXGICaptureOutputStatus& o = s.outputs[i];
        const UINT by = s.outputDuplicatingAdapter[i];
        out += Line("duplication:", Format("adapter %u output %u: ", o.adapter, o.output) +
                                        (by == 0xFFFFFFFFu ? std::string("not duplicated")
                                                           : "duplicated on a device of " + AdapterName(run.machine, by)));
    }
    return out;
}

std::string StillLines(const CheckRun& run) {
    if (!run.stillCompared) return Line("still area:", RectText(run.still) + ": not compared (" + run.stillProblem + ")");
    const StillArea::Difference& d = run.difference;
    return Line("still area:", RectText(run.still) +
                                   Format(", frame %u against a GDI grab: %llu of %llu bytes differ (%llu pixels), "
                                          "largest difference %d",
                                          run.stillFrameIndex, d.bytes, d.total, d.pixels, d.largest));
}

// How many outputs of the status each back end has.
std::string OutputBackEnds(const DXGICaptureStatus& s) {
    UINT duplicated = 0, gdi = 0, none = 0;
    for (UINT i = 0; i < s.outputCount && i < DXGICAPTURE_STATUS_MAX_OUTPUTS; ++i) {
        if (s.outputs[i].backend == DXGICAPTURE_BACKEND_DUPLICATION) ++duplicated;
        else if (s.outputs[i].backend == DXGICAPTURE_BACKEND_GDI) ++gdi;
        else ++none;
    }
    return Format("%u duplicated, %u GDI, %u none", duplicated, gdi, none);
}

}  // namespace

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    if (rank < 1) rank = 1;
    if (rank > values.size()) rank = values.size();
    return values[rank - 1];
}

std::string SystemName(const MachineFacts& m) {
    std::string out;
    if (!m.versionKnown) {
        out = "Windows version unknown (no RtlGetVersion)";
    } else {
        out = Format("Windows %lu.%lu build %lu", static_cast<unsigned long>(m.major), static_cast<unsigned long>(m.minor),
                     static_cast<unsigned long>(m.build));
        const char* name = nullptr;
        if (m.major == 6 && m.minor == 1) name = "Windows 7";
        else if (m.major == 6 && m.minor == 2) name = "Windows 8";
        else if (m.major == 6 && m.minor == 3) name = "Windows 8.1";
        else if (m.major == 10 && m.minor == 0) name = m.build >= 22000 ? "Windows 11" : "Windows 10";
        if (name) out += std::string(" (") + name + ")";
    }
    if (!m.wineVersion.empty()) {
        out += ", as Wine " + m.wineVersion + " reports it";
        if (!m.wineHost.empty()) out += " on " + m.wineHost;
        out += " (ntdll exports wine_get_version: this is Wine, not Windows)";
    }
    return out;
}

std::string BugReportLine(const CheckRun& run) {
    const MachineFacts& m = run.machine;
    const DXGICaptureStatus& s = run.status;
    std::string line = "DXGICapture check: engine " + EngineVersion(s) + ", record " + m.programBits + ", ";
    line += m.versionKnown ? Format("Windows %lu.%lu.%lu", static_cast<unsigned long>(m.major),
                                    static_cast<unsigned long>(m.minor), static_cast<unsigned long>(m.build))
                           : std::string("Windows unknown");
    if (!m.wineVersion.empty()) line += ", Wine " + m.wineVersion;
    line += "; " + Plural(m.adapters.size(), "adapter", "adapters") + ", " + Plural(m.outputs.size(), "output", "outputs");
    if (!run.captured) return line + "; no capture: " + run.captureProblem;
    if (s.size) {
        line += "; back end " + std::string(BackendName(s.backend));
        if (s.backend != DXGICAPTURE_BACKEND_DUPLICATION || s.reason != DXGICAPTURE_REASON_OK) {
            line += " (" + std::string(ReasonName(s.reason));
            if (s.lastResult != S_OK) line += ", " + Hr(s.lastResult);
            line += ")";
        }
        line += "; outputs " + OutputBackEnds(s);
    } else {
        line += "; no status";
    }
    const Recorder::Results& r = run.results;
    line += Format("; frames %u delivered, %u failed", r.delivered, r.failed);
    if (s.size >= DXGICAPTURE_STATUS_SIZE_5) line += Format(", %u held, %u layout changes", s.framesHeld, s.layoutChanges);
    if (s.size) line += Format("; capture mean %.2f ms", s.meanCaptureMicroseconds / 1000.0);
    line += Format("; lateness mean %.1f ms, worst %.1f ms", r.meanLatenessMs, r.worstLatenessMs);
    line += run.stillCompared ? Format("; still area %llu of %llu bytes differ", run.difference.bytes, run.difference.total)
                              : std::string("; still area not compared");
    return line;
}

std::string CheckReport(const CheckRun& run) {
    std::string out = "DXGICapture check: the machine as the engine and the platform describe it\n";
    out += MachineLines(run.machine);
    if (run.captured) {
        out += CaptureLines(run);
        out += StatusLines(run);
    } else {
        out += Line("capture:", "none: " + run.captureProblem);
    }
    out += StillLines(run);
    out += "To paste into a bug report:\n";
    out += BugReportLine(run) + "\n";
    return out;
}
