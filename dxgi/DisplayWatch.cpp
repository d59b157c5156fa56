// SPDX-License-Identifier: MIT
#include "dxgi/DisplayWatch.h"

#include "dxgi/Adapters.h"

#include <utility>

void DisplayWatch::Follow() {
    // A factory kept across a monitor's arrival may go on listing the outputs as they were (capture
    // tools report it: Artemis-RGB/Artemis.Plugins #61), although IsCurrent answers TRUE while no
    // adapter comes or goes: one is made anew once the display changed too.
    const DisplayLayout layout = DisplayLayout::Now();
    if (m_factory && !m_factoryLayout.Changed(m_factory.Get(), &layout)) return;
    m_factory.Reset();
    m_factoryLayout = layout;
    m_factoryRemade = true;
    // One adapter only when the factory says there is no second one: duplicating the default
    // device's outputs alone would paint another adapter's monitors black. Adapters that cannot
    // be listed go the way of several, whose set-up lists them itself (and gives way to GDI when
    // it cannot).
    m_severalAdapters = true;
    m_factoryResult = CreateDXGIFactory1(IID_PPV_ARGS(m_factory.Put()));
    if (FAILED(m_factoryResult)) return;
    ComPtr<IDXGIAdapter1> second;
    m_severalAdapters = m_factory->EnumAdapters1(1, second.Put()) != DXGI_ERROR_NOT_FOUND;
}

void DisplayWatch::Release() {
    m_factory.Reset();
    m_severalAdapters = false;
}

bool DisplayWatch::List(DisplayConfiguration* configuration) const {
    Adapters adapters;
    if (!m_factory || FAILED(adapters.Enumerate(m_factory.Get()))) return false;
    *configuration = DisplayConfiguration(adapters.List());
    return true;
}

void DisplayWatch::Remember() {
    if (!List(&m_remembered)) m_remembered = DisplayConfiguration();
}

bool DisplayWatch::ChangedSinceRemembered() const {
    DisplayConfiguration now;
    return List(&now) && now != m_remembered;
}

bool DisplayWatch::ListMonitors() {
    Adapters adapters;
    // Before the listing: a monitor that comes while it runs makes the next check differ.
    const DisplayLayout layout = DisplayLayout::Now();
    // A listing that fails says nothing about a change: the last one stands.
    if (!m_factory || FAILED(adapters.Enumerate(m_factory.Get()))) return false;
    m_monitors = adapters.Monitors();
    DisplayConfiguration configuration(adapters.List());
    m_listingChanged = m_listed && configuration != m_listedConfiguration;
    m_listedConfiguration = std::move(configuration);
    m_listedLayout = layout;
    m_listed = true;
    m_factoryRemade = false;
    return true;
}

bool DisplayWatch::ChangedSinceListed() const {
    if (!m_listed) return false;
    return m_factoryRemade || m_listedLayout.Changed(m_factory.Get());
}
