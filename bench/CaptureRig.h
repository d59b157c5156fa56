// SPDX-License-Identifier: MIT
// CaptureRig: one capture object on a freshly reset winsim, set up for a benchmark: the outputs,
// the capture rectangle, the back end the platform leaves it (desktop duplication, or GDI because
// duplication fails), optionally a BenchContext in front of winsim's immediate context, and a
// BenchHost. Construction initialises the capture object; Start starts it; destruction stops it,
// puts winsim's context back, uninitialises and destroys it, and closes the stop events it handed
// out. winsim's call log is off for the rig's whole life.
//
// One rig at a time: winsim is one machine per process.
#ifndef BENCH_CAPTURERIG_H
#define BENCH_CAPTURERIG_H

#include "BenchContext.h"
#include "BenchHost.h"

#include "capture/DXGICaptureProbe.h"
#include "winsim/control.h"

#include <pthread.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CaptureRig {
public:
    enum class Backend {
        Duplication,
        GdiReprobing,  // DuplicateOutput answers E_NOTIMPL, as under Wine: GDI, duplication retried every 500 ms
        GdiLatched,    // DuplicateOutput answers DXGI_ERROR_UNSUPPORTED: GDI for good
    };
    struct Config {
        std::vector<winsim::OutputConfig> outputs;
        // Several adapters in place of outputs (all on the default adapter), when not empty.
        std::vector<winsim::AdapterConfig> adapters;
        RECT rect;
        Backend backend = Backend::Duplication;
        std::optional<BenchContext::Mode> context;  // none: the engine talks to winsim's context directly
        // Runs once the machine is set up and the capture object made, just before Init (e.g. to
        // refuse one output's duplication, or to take a baseline of what is allocated).
        std::function<void()> beforeInit;
    };

    // Stops the capture when it goes out of scope. Declare it after everything that the host's
    // callbacks use, so that the capture thread is joined before those go.
    class StopOnExit {
    public:
        explicit StopOnExit(CaptureRig& rig) : rig_(rig) {}
        ~StopOnExit() { rig_.capture().Stop(); }
        StopOnExit(const StopOnExit&) = delete;
        StopOnExit& operator=(const StopOnExit&) = delete;

    private:
        CaptureRig& rig_;
    };

    explicit CaptureRig(const Config& config);
    ~CaptureRig();
    CaptureRig(const CaptureRig&) = delete;
    CaptureRig& operator=(const CaptureRig&) = delete;

    // Starts capture; an empty string, or why the rig is not in the back end it was made for.
    std::string Start();

    BenchHost& host() { return host_; }
    DXGICapture& capture() { return *capture_; }
    BenchContext* context() { return context_.get(); }
    // The mapping that one of the stand-in contexts (the default device's or another adapter's
    // device's) keeps for resource.
    bool KeptMapping(ID3D11Resource* resource, const BYTE** data, UINT* rowPitch) const;
    const RECT& rect() const { return config_.rect; }
    std::size_t FrameBytes() const;

    // The engine's two threads while capture runs.
    pthread_t CaptureThread() { return Probe(*capture_).CaptureThread(); }
    pthread_t DeliveryThread() { return capture_->worker_thread.native_handle(); }

    // Whether `frame` holds the desktop at the rectangle, row padding included.
    bool ShowsDesktop(const std::vector<BYTE>& frame) const;

    // One capture's share of the desktop per output: for output i, the intersection with the
    // rectangle (empty if none).
    std::vector<RECT> Parts() const;

private:
    Config config_;
    BenchHost host_;
    std::unique_ptr<DXGICapture> capture_;
    std::unique_ptr<BenchContext> context_;
    std::vector<std::unique_ptr<BenchContext>> adapterContexts_;  // of the other adapters' devices
    ID3D11DeviceContext* winsimContext_ = nullptr;
    std::vector<HANDLE> stopEvents_;
};

// A name for a size, "1920x1080".
std::string SizeName(LONG width, LONG height);

#endif
