// SPDX-License-Identifier: MIT
// DisplayConfiguration: the display as one listing of the adapters gave it (Adapters): every
// adapter's LUID and flags, in the factory's order, each with its outputs' index, desktop
// rectangle and rotation, in index order. Two configurations are equal when every one of these is:
// an adapter or an output that came or went, a monitor moved, a mode change that turned or resized
// an output, or adapters listed in another order make them differ. What the listing gives besides
// (the adapters' names, the outputs' monitor handles) is not part of it.
//
// A plain value: no platform call, any thread. The empty configuration (no adapter) is what a
// listing that found no adapter gives, and what stands for one that failed.
#ifndef DXGICAPTURE_DISPLAYCONFIGURATION_H
#define DXGICAPTURE_DISPLAYCONFIGURATION_H

#include "dxgi/Adapters.h"

#include <windows.h>
#include <dxgi.h>

#include <vector>

class DisplayConfiguration {
public:
    struct Output {
        UINT index;  // on its adapter
        RECT desktop;
        DXGI_MODE_ROTATION rotation;
    };
    struct Adapter {
        LUID luid;
        UINT flags;  // DXGI_ADAPTER_DESC1::Flags
        std::vector<Output> outputs;
    };

    // No adapter.
    DisplayConfiguration() = default;
    // Of the adapters a listing gave (Adapters::List).
    explicit DisplayConfiguration(const std::vector<DisplayAdapter>& adapters);

    const std::vector<Adapter>& List() const { return m_adapters; }

    bool operator==(const DisplayConfiguration& other) const;
    bool operator!=(const DisplayConfiguration& other) const { return !(*this == other); }

private:
    std::vector<Adapter> m_adapters;
};

#endif
