// SPDX-License-Identifier: MIT
// record: the sample host of DXGICapture.dll. Captures a rectangle of the desktop at a rate for a
// time or a number of frames, writes every delivered frame into a folder of BMP files or an AVI
// file (or both), shows its progress and ends with a summary. With --scene it first opens a window
// with a moving test pattern and records that, so it shows what it does on an empty screen. Run
// `record --help` for the arguments. Messages name the command as Messages.h says.
//
// The engine is loaded from record.exe's own folder when the recording begins and unloaded when
// it is over, so that its capture object is destroyed while the process is still whole.
//
// With --check it instead reports the machine as the engine sees it and a short capture of every
// output (CheckRun.h, CheckReport.h), on standard output and into a file.
//
// Exit status: 0 when frames were recorded and written (with --check: the report was written), 1 when the recording went wrong (no
// engine, no frame, a frame that could not be written, an AVI file that did not close whole, no
// frame for five seconds), 2 for bad arguments or an unusable output. Every failure before the capture starts is reported
// before anything is captured.
#include "AviFile.h"
#include "CheckReport.h"
#include "CheckRun.h"
#include "Messages.h"
#include "OutputFolder.h"
#include "RecordOptions.h"
#include "Recorder.h"
#include "StatusSummary.h"
#include "TestScene.h"

#include <DXGICapture.h>
#include <shellapi.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const double kStallMs = 5000.0;
const double kProgressEveryMs = 250.0;

std::atomic<bool> g_interrupted(false);

BOOL WINAPI OnConsoleSignal(DWORD) {
    g_interrupted = true;
    return TRUE;
}

int Refuse(const std::string& message) {
    const std::string name = CommandName();
    std::fprintf(stderr, "%s: %s (%s --help shows the arguments)\n", name.c_str(), message.c_str(), name.c_str());
    return 2;
}

// A message on the recording, after the command's name.
void Report(const std::string& message) { std::fprintf(stderr, "%s: %s\n", CommandName().c_str(), message.c_str()); }

// The most video frames a recording can need: one per frame index its time or frame limit
// reaches, without skips (with --frames, skipped indices add more as they come).
unsigned long long FramesNeeded(const RecordOptions& options) {
    if (options.frames) return options.frames;
    return static_cast<unsigned long long>(std::ceil(options.seconds * options.fps)) + 1;
}

std::vector<std::wstring> Arguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; words && i < count; ++i) args.push_back(words[i]);
    if (words) LocalFree(words);
    return args;
}

// A progress line that rewrites itself on a console, and one line a second anywhere else.
class ProgressLine {
public:
    ProgressLine() : console_(GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR), nextMs_(0.0), shown_(false) {}
    void Show(double nowMs, const Recorder::Progress& progress, bool force) {
        if (!force && nowMs < nextMs_) return;
        nextMs_ = nowMs + (console_ ? kProgressEveryMs : 1000.0);
        std::fprintf(stderr, "%srecording %6.1f s   frames %6u   failed %4u   gaps %4u%s", console_ ? "\r" : "",
                     nowMs / 1000.0, progress.delivered, progress.failed, progress.gaps, console_ ? "" : "\n");
        std::fflush(stderr);
        shown_ = true;
    }
    void End() {
        if (console_ && shown_) std::fputs("\n", stderr);
        std::fflush(stderr);
    }

private:
    const bool console_;
    double nextMs_;
    bool shown_;
};

// DXGICapture.dll beside this program.
std::wstring EnginePath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"DXGICapture.dll";
        if (length < path.size()) {
            std::wstring self(path.data(), length);
            const size_t slash = self.find_last_of(L"\\/");
            return (slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1)) + L"DXGICapture.dll";
        }
        path.resize(path.size() * 2);
    }
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// DXGICapture.dll from beside this program, and its export; reported and null on failure.
HMODULE LoadEngine(PFN_CreateDXGICaptureInstance& create) {
    const std::wstring enginePath = EnginePath();
    HMODULE engine = LoadLibraryW(enginePath.c_str());
    if (!engine) {
        Report("cannot load " + PrintablePath(enginePath) + ": " + SystemErrorText(GetLastError()));
        return nullptr;
    }
    create = reinterpret_cast<PFN_CreateDXGICaptureInstance>(
        reinterpret_cast<void*>(GetProcAddress(engine, "CreateDXGICaptureInstance")));
    if (!create) {
        Report(PrintablePath(enginePath) + " has no export CreateDXGICaptureInstance");
        FreeLibrary(engine);
        return nullptr;
    }
    return engine;
}

// How long the check's still window is shown before capture starts, so that the screen shows it.
const DWORD kStillSettleMs = 300;

// record --check: the report on standard output and into the file.
int Check(const RecordOptions& options) {
    // The file first, so that one that cannot be written is refused before anything is captured.
    FILE* file = _wfopen(options.checkFile.c_str(), L"w");
    if (!file) return Refuse("--check: cannot write " + PrintablePath(options.checkFile) + ": " + SystemErrorText(GetLastError()));
    PFN_CreateDXGICaptureInstance create = nullptr;
    HMODULE engine = LoadEngine(create);
    if (!engine) {
        std::fclose(file);
        DeleteFileW(options.checkFile.c_str());
        return 1;
    }
    CheckSettings settings;
    std::printf("checking: a still test window, then %.1f s of capture of every monitor\n",
                settings.milliseconds / 1000.0);
    std::fflush(stdout);
    // The still area: the test scene's window at its first picture, never moved on.
    TestScene scene;
    std::string error;
    if (scene.Open(kDefaultSceneRect, error)) {
        settings.still = kDefaultSceneRect;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kStillSettleMs) {
            PumpMessages();
            Sleep(10);
        }
    } else {
        Report("no still window for the comparison with GDI: " + error);
    }
    IDXGICapture* capture = nullptr;
    create(&capture);
    const CheckRun run = RunCheck(capture, settings, PumpMessages);
    FreeLibrary(engine);
    scene.Close();
    const std::string report = CheckReport(run);
    std::fputs(report.c_str(), stdout);
    const bool written = std::fputs(report.c_str(), file) >= 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        Report("could not write the report into " + PrintablePath(options.checkFile));
        return 1;
    }
    std::printf("report written to %s\n", PrintablePath(options.checkFile).c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main() {
    RecordOptions options;
    std::string error;
    if (!ParseRecordOptions(Arguments(), options, error)) return Refuse(error);
    if (options.help) {
        std::fputs(RecordUsage(CommandName()).c_str(), stdout);
        return 0;
    }
    if (options.check) return Check(options);
    const int width = options.rect.right - options.rect.left;
    const int height = options.rect.bottom - options.rect.top;
    for (const RecordOutput& output : options.outputs)
        if (output.avi && FramesNeeded(options) > AviFile::MaxFrames(width, height))
            return Refuse("--out " + PrintablePath(output.name) + ": " + std::to_string(FramesNeeded(options)) +
                          " frames of " + std::to_string(width) + "x" + std::to_string(height) +
                          " do not fit in an AVI file (at most " + std::to_string(AviFile::MaxFrames(width, height)) +
                          ", " + std::to_string(kAviMaxBytes >> 20) + " MB); record less or into a folder");
    std::vector<std::unique_ptr<FrameSink>> sinks;
    std::vector<FrameSink*> sinkList;
    for (const RecordOutput& output : options.outputs) {
        if (output.avi) {
            std::unique_ptr<AviFile> file(new AviFile(width, height, options.rate));
            if (!file->Create(output.name, error)) return Refuse(error);
            sinks.push_back(std::move(file));
        } else {
            std::unique_ptr<OutputFolder> folder(new OutputFolder(width, height));
            if (!folder->Open(output.name, error)) return Refuse(error);
            sinks.push_back(std::move(folder));
        }
        sinkList.push_back(sinks.back().get());
    }
    std::string into;
    for (const RecordOutput& output : options.outputs)
        into += (into.empty() ? "" : " and ") + PrintablePath(output.name);

    PFN_CreateDXGICaptureInstance create = nullptr;
    HMODULE engine = LoadEngine(create);
    if (!engine) return 1;

    TestScene scene;
    if (options.scene && !scene.Open(options.rect, error)) {
        Report("cannot open the test scene: " + error);
        FreeLibrary(engine);
        return 1;
    }
    PumpMessages();

    SetConsoleCtrlHandler(OnConsoleSignal, TRUE);
    const RECT& r = options.rect;
    std::printf("recording (%ld,%ld)-(%ld,%ld), %ldx%ld at %g frames a second%s into %s\n", r.left, r.top, r.right,
                r.bottom, r.right - r.left, r.bottom - r.top, options.fps, options.scene ? ", a test scene," : "",
                into.c_str());
    std::fflush(stdout);

    Recorder recorder(options.rect, options.rate, sinkList, options.frames);
    IDXGICapture* capture = nullptr;
    create(&capture);
    // The extension: status for the summary, and the pointer when asked for. An engine without it
    // records all the same.
    IDXGICaptureEx* extension = nullptr;
    if (capture->QueryInterface(IID_IDXGICaptureEx, reinterpret_cast<void**>(&extension)) != S_OK) extension = nullptr;
    if (options.cursor) {
        const HRESULT hr = extension ? extension->SetOptions(DXGICAPTURE_OPTION_DRAW_POINTER) : E_NOINTERFACE;
        if (hr != S_OK) {
            char text[96];
            std::snprintf(text, sizeof text, "this engine cannot draw the pointer (hr %#010lx); recording without it",
                          static_cast<unsigned long>(hr));
            Report(text);
        }
    }
    // What each frame changed, for the summary; an engine without it records all the same.
    IDXGICaptureFrameChanges* changes = nullptr;
    if (capture->QueryInterface(IID_IDXGICaptureFrameChanges, reinterpret_cast<void**>(&changes)) == S_OK)
        recorder.UseFrameChanges(changes);
    capture->Init(&options.rect, &recorder);
    recorder.StartClock();
    capture->Start();

    const double endMs = options.seconds > 0.0 ? options.seconds * 1000.0 : 0.0;
    ProgressLine progress;
    bool stalled = false;
    HANDLE done = recorder.FramesDone();
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &done, FALSE, 5, QS_ALLINPUT);
        PumpMessages();
        const double now = recorder.Now();
        if (options.scene) scene.Show(now);
        const Recorder::Progress current = recorder.Current();
        progress.Show(now, current, false);
        if (woke == WAIT_OBJECT_0 || (endMs > 0.0 && now >= endMs) || g_interrupted) break;
        if (now - current.lastDeliveryMs > kStallMs) {
            stalled = true;
            break;
        }
    }
    // The status while capture still runs: the back ends as they were at the end.
    DXGICaptureStatus status = {};
    status.size = sizeof status;
    const bool haveStatus = extension && extension->GetStatus(&status) == S_OK;
    capture->Stop();
    if (haveStatus) {
        // The counters once capture has stopped.
        DXGICaptureStatus counters = {};
        counters.size = DXGICAPTURE_STATUS_COUNTERS_SIZE;
        if (extension->GetStatus(&counters) == S_OK) {
            status.framesPosted = counters.framesPosted;
            status.meanCaptureMicroseconds = counters.meanCaptureMicroseconds;
            status.lastCaptureMicroseconds = counters.lastCaptureMicroseconds;
            status.rebuilds = counters.rebuilds;
            status.reprobes = counters.reprobes;
        }
    }
    capture->Uninit();
    FreeLibrary(engine);
    const Recorder::Results results = recorder.Final();
    progress.Show(recorder.Now(), recorder.Current(), true);
    progress.End();
    scene.Close();

    unsigned finishErrors = 0;
    for (FrameSink* sink : sinkList)
        if (!sink->Finish(error)) {
            Report(error);
            ++finishErrors;
        }
    if (stalled) Report("no frame was delivered for " + std::to_string(static_cast<int>(kStallMs / 1000.0)) + " s; stopped");
    if (g_interrupted) Report("interrupted");
    if (results.writeErrors)
        Report(std::to_string(results.writeErrors) + " frames not written; the first: " + results.firstWriteError);
    std::printf("frames delivered:  %u\n", results.delivered);
    std::printf("frames failed:     %u\n", results.failed);
    std::printf("index gaps:        %u (%u frame indices skipped)\n", results.gaps, results.skipped);
    std::printf("lateness:          mean %.1f ms, worst %.1f ms\n", results.meanLatenessMs, results.worstLatenessMs);
    if (results.changesKnown)
        std::printf("changes:           %u frames with no change, mean changed area %.1f%% of the frame\n",
                    results.unchanged, results.meanChangedShare * 100.0);
    for (FrameSink* sink : sinkList) std::fputs(sink->Summary().c_str(), stdout);
    if (haveStatus)
        std::fputs(StatusSummary(status).c_str(), stdout);
    else
        std::printf("back end:          unknown (this engine reports no status)\n");
    std::fflush(stdout);
    return results.delivered > 0 && results.writeErrors == 0 && finishErrors == 0 && !stalled ? 0 : 1;
}
