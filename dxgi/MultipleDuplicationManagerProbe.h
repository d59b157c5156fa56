// SPDX-License-Identifier: MIT
// MultipleDuplicationManagerProbe: a read-only view of the compositor's state, for tests and
// benchmarks. Reads without synchronisation, on the thread that uses the compositor.
#ifndef DXGICAPTURE_MULTIPLEDUPLICATIONMANAGERPROBE_H
#define DXGICAPTURE_MULTIPLEDUPLICATIONMANAGERPROBE_H

#include "dxgi/MultipleDuplicationManager.h"

class MultipleDuplicationManagerProbe {
public:
    explicit MultipleDuplicationManagerProbe(const MultipleDuplicationManager& compositor) : m_compositor(compositor) {}

    // The area no output covers, as the platform's region data in frame coordinates; null when
    // there is none.
    const RGNDATA* UncoveredRects() const { return m_compositor.m_uncoveredRects; }
    // The device and context of one device (null with several adapters, or before a set-up).
    ID3D11Device* Device() const { return m_compositor.m_device; }
    ID3D11DeviceContext* Context() const { return m_compositor.m_context; }
    // Output i's duplication; null when it has none.
    const DuplicationManager* Duplication(size_t i) const { return m_compositor.m_outputs[i].m_duplication.get(); }

private:
    const MultipleDuplicationManager& m_compositor;
};

inline MultipleDuplicationManagerProbe Probe(const MultipleDuplicationManager& compositor) {
    return MultipleDuplicationManagerProbe(compositor);
}

#endif
