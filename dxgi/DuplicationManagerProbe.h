// SPDX-License-Identifier: MIT
// DuplicationManagerProbe: a read-only view of an output duplicator's state, for tests and
// benchmarks. Reads without synchronisation, on the thread that uses the duplicator.
#ifndef DXGICAPTURE_DUPLICATIONMANAGERPROBE_H
#define DXGICAPTURE_DUPLICATIONMANAGERPROBE_H

#include "dxgi/DuplicationManager.h"

class DuplicationManagerProbe {
public:
    explicit DuplicationManagerProbe(const DuplicationManager& duplicator) : m_duplicator(duplicator) {}

    // Whether the first image of the current duplication is still to come.
    bool WaitFirstFrame() const { return m_duplicator.m_partState == DuplicationManager::PartState::AwaitingImage; }
    // The frame column and row at which the output's part begins.
    int OffsetX() const { return m_duplicator.m_offsetX; }
    int OffsetY() const { return m_duplicator.m_offsetY; }
    ID3D11Resource* StagingResource() const { return m_duplicator.m_staging.Resource(); }
    // The kept desktop image.
    ID3D11Resource* DesktopImage() const { return m_duplicator.m_image.Resource(); }
    IDXGIOutputDuplication* Duplication() const { return m_duplicator.m_duplication.Get(); }
    // The texture of the frame held; null when none is.
    ID3D11Texture2D* FrameTexture() const { return m_duplicator.m_frameTexture.Get(); }
    ID3D11Device* Device() const { return m_duplicator.m_device.Get(); }
    ID3D11DeviceContext* Context() const { return m_duplicator.m_context; }

private:
    const DuplicationManager& m_duplicator;
};

inline DuplicationManagerProbe Probe(const DuplicationManager& duplicator) { return DuplicationManagerProbe(duplicator); }

#endif
