// SPDX-License-Identifier: MIT
// DisplayWatch: the capture object's view of the display. It keeps the DXGI factory the adapters
// are listed through current (one is made anew once adapters came or went, IsCurrent, or the
// monitors' count or virtual screen changed, DisplayLayout), says whether that factory lists more
// than one adapter, lists the display configuration (DisplayConfiguration) and remembers the one
// that desktop duplication was found unsupported for, and keeps the list of monitors
// (MonitorList) that the GDI back end and the status go by, with the display configuration of the
// listing that gave it: each listing says whether the configuration changed since the one before
// (the one fact behind the status' layoutChanges), and ChangedSinceListed is the cheap check that
// the display may have changed since.
//
// Ownership: holds one reference on its factory, from the first Follow to Release (or its
// destruction); Factory() lends it (a compositor that watches it takes its own reference). The
// monitor list and the remembered configuration are its own values.
//
// Threads: one at a time, never two at once: the host's thread during Init, Start and Stop (the
// capture thread does not exist then), the capture thread while it runs. Its calls are DXGI's and
// GetSystemMetrics, on the caller's thread and in its DPI view.
//
// Failures: a factory that cannot be made leaves none (FactoryResult says why) and counts as
// several adapters, whose set-up lists them itself. A listing that fails (or no factory) changes
// nothing: the monitors stay as last listed (unknown until a listing succeeds), and the display
// counts as unchanged since the remembered configuration.
#ifndef DXGICAPTURE_DISPLAYWATCH_H
#define DXGICAPTURE_DISPLAYWATCH_H

#include "dxgi/ComPtr.h"
#include "dxgi/DisplayConfiguration.h"
#include "dxgi/DisplayLayout.h"
#include "frame/MonitorList.h"

#include <windows.h>
#include <dxgi.h>

class DisplayWatch {
public:
    DisplayWatch() = default;
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Keeps the factory while it is current: made before, still listing the adapters present, and
    // the display's layout as when it was made; else makes a new one (none if that fails).
    void Follow();
    // The factory (borrowed; null: none made, or it could not be), what making the last one
    // answered, and whether it lists more than one adapter (also true without a factory, and
    // false before the first Follow and after Release).
    IDXGIFactory1* Factory() const { return m_factory.Get(); }
    HRESULT FactoryResult() const { return m_factoryResult; }
    bool SeveralAdapters() const { return m_severalAdapters; }
    // Lets go of the factory (Uninit). The monitors stay as last listed.
    void Release();

    // The display configuration through the factory; false (configuration untouched) if there is
    // none or the listing failed.
    bool List(DisplayConfiguration* configuration) const;
    // Remembers the configuration now (the empty one if the listing fails): the one duplication
    // was found unsupported for.
    void Remember();
    // Whether a listing now succeeds and gives another configuration than the remembered one.
    bool ChangedSinceRemembered() const;

    // Lists the monitors through the factory: true if it did (Monitors() is that listing), false
    // if there is no factory or the listing failed (Monitors() is unchanged).
    bool ListMonitors();
    const MonitorList& Monitors() const { return m_monitors; }
    // Whether the last listing that succeeded gave another display configuration than the one
    // before it (false for the first).
    bool ListingChanged() const { return m_listingChanged; }
    // The cheap check (DisplayLayout::Changed, and whether Follow made a new factory since): whether
    // the display may have changed since the last listing that succeeded. False before one.
    bool ChangedSinceListed() const;

private:
    ComPtr<IDXGIFactory1> m_factory;
    DisplayLayout m_factoryLayout;  // the display when m_factory was made
    HRESULT m_factoryResult = S_OK;
    bool m_severalAdapters = false;
    DisplayConfiguration m_remembered;
    MonitorList m_monitors;
    // The last listing that succeeded: its configuration and the layout taken before it; whether
    // there was one, and whether Follow has made a new factory since.
    DisplayConfiguration m_listedConfiguration;
    DisplayLayout m_listedLayout;
    bool m_listed = false;
    bool m_listingChanged = false;
    bool m_factoryRemade = false;
};

#endif
