// SPDX-License-Identifier: MIT
// IDXGICaptureEx on the capture object, and the status it publishes for it.
#include "capture/DXGICapture.h"

#include "dxgi/MultipleDuplicationManager.h"

namespace {

// An output's facts for the status, from what is known of it, the current compositor's output at
// its index (null if none) and its count of frames with protected content masked out.
void GatherOutput(const OutputRecord& known, const CompositorOutput* output, UINT protectedFrames,
                  StatusFacts::Output& facts) {
    facts.tried = known.Tried();
    facts.described = known.Described();
    facts.desktop = known.Desc().DesktopCoordinates;
    facts.rotation = known.Desc().Rotation;
    facts.result = known.Result();
    facts.adapter = known.Adapter();
    facts.output = known.Output();
    facts.unsupported = known.Unsupported();
    facts.noDevice = known.NoDevice();
    facts.dpi = known.Dpi();
    const OutputFacts live = output ? output->Facts() : OutputFacts();
    facts.state = live.state;
    facts.liveDesktop = live.desktop;
    facts.liveRotation = live.rotation;
    facts.format = live.format;
    facts.sdrWhiteLevel = live.sdrWhiteLevel;
    facts.duplicatingAdapter = live.duplicatingAdapter;
    facts.protectedFrames = protectedFrames;
}

}  // namespace

HRESULT STDMETHODCALLTYPE DXGICapture::GetStatus(DXGICaptureStatus* status) { return m_status.Read(status); }

HRESULT STDMETHODCALLTYPE DXGICapture::SetOptions(UINT options) {
    if (options & ~DXGICAPTURE_OPTIONS_ALL) return E_INVALIDARG;
    m_options.store(options, std::memory_order_relaxed);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DXGICapture::GetOptions(UINT* options) {
    if (!options) return E_POINTER;
    *options = m_options.load(std::memory_order_relaxed);
    return S_OK;
}

bool DXGICapture::CountProtectedContent() {
    if (m_gdiMode || !m_dupl) return false;
    const bool any = m_statusMemory.CountProtectedContent(*m_dupl);
    if (any) m_status.NoteProtected();
    return any;
}

void DXGICapture::PublishStatus(bool running) {
    // The outputs of the compositor's list, as it last learnt them: records it has not tried
    // keep what an earlier compositor learnt, and those past its list's end are gone.
    const MultipleDuplicationManager* dupl = m_dupl.get();
    m_statusMemory.LearnOutputs(dupl);
    // Gathered into the facts kept from the last publication: their list keeps its room.
    StatusFacts& facts = m_statusMemory.Facts();
    facts.outputs.resize(m_statusMemory.KnownOutputCount());
    for (size_t i = 0; i < m_statusMemory.KnownOutputCount(); ++i) {
        const CompositorOutput* output = dupl && i < dupl->OutputCount() ? &dupl->Output(i) : nullptr;
        GatherOutput(m_statusMemory.KnownOutput(i), output, m_statusMemory.ProtectedFrames(i), facts.outputs[i]);
    }
    facts.running = running;
    facts.hasBuffers = m_buffers.Held();
    facts.noFrameReason = m_statusMemory.NoFrameReason();
    facts.noFrameResult = m_statusMemory.NoFrameResult();
    facts.hasCallback = m_callback != nullptr;
    facts.gdiMode = m_gdiMode;
    facts.noDevice = !m_device.Device() || !m_device.Context();
    facts.dxgiUnsupported = m_dxgiUnsupported;
    facts.remoteSession = m_remoteSession;
    facts.storm = m_schedule.Storm();
    facts.away = m_away;
    facts.desktopFollowed = m_inputDesktop.Followed();
    facts.area = m_frame.At(m_rect);
    facts.monitorsKnown = m_display.Monitors().Known();
    facts.monitorsMeetArea = facts.monitorsKnown && m_display.Monitors().Meets(facts.area);
    facts.dpiAwareness = m_dpiAwareness.load(std::memory_order_relaxed);
    // The default device's adapter, as a position of the list the outputs' adapters index. Its
    // LUID is asked only where a factory listed the adapters; one device's list is its own.
    facts.deviceAdapter = kNoAdapter;
    LUID deviceLuid;
    if (dupl && !facts.noDevice && !m_device.Removed())
        facts.deviceAdapter = dupl->ListedByIndex()                   ? dupl->AdapterPosition(nullptr)
                              : m_adapterDevices.DefaultLuid(&deviceLuid) ? dupl->AdapterPosition(&deviceLuid)
                                                                      : kNoAdapter;
    m_status.Publish(DescribeStatus(facts));
}
