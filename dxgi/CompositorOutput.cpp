// SPDX-License-Identifier: MIT
#include "dxgi/CompositorOutput.h"

#include "dxgi/MonitorDpi.h"

#include "frame/Rects.h"

CompositorOutput::CompositorOutput(UINT adapter, const LUID& luid, const AdapterOutput& output, bool listed)
    : m_adapter(adapter),
      m_luid(luid),
      m_output(output),
      m_listed(listed),
      m_state(OutputState::Unmet),
      m_part(),
      m_written(false),
      m_leftAt(0),
      m_duplicatingAdapter(kNoAdapter),
      m_driven(false),
      m_driver(),
      m_heldAt(0) {}

CompositorOutput::CompositorOutput(HRESULT failure)
    : m_adapter(0),
      m_luid(),
      m_output(),
      m_listed(false),
      m_state(OutputState::Unmet),
      m_part(),
      m_written(false),
      m_leftAt(0),
      m_duplicatingAdapter(kNoAdapter),
      m_driven(false),
      m_driver(),
      m_heldAt(0) {
    m_record.m_tried = true;
    m_record.m_result = failure;
}

CompositorOutput::~CompositorOutput() = default;

bool CompositorOutput::SameOutput(const CompositorOutput& other) const {
    return SameLuid(m_luid, other.m_luid) && m_output.index == other.m_output.index;
}

OutputFacts CompositorOutput::Facts() const {
    OutputFacts facts;
    facts.state = m_state;
    facts.desktop = Desktop();
    facts.rotation = Rotation();
    // Its own adapter's device, or on a hybrid laptop the one of the adapter found to drive it.
    if (m_duplication) facts.duplicatingAdapter = m_duplicatingAdapter;
    if (Imaged()) {
        facts.format = m_duplication->Format();
        facts.sdrWhiteLevel = m_duplication->SdrWhiteLevel();
    }
    return facts;
}

void CompositorOutput::LetGo(OutputState state) {
    m_duplication.reset();
    m_state = state;
}

const RECT& CompositorOutput::Desktop() const {
    return m_duplication ? m_duplication->Desc().DesktopCoordinates : m_record.Desc().DesktopCoordinates;
}

DXGI_MODE_ROTATION CompositorOutput::Rotation() const {
    return m_duplication ? m_duplication->Desc().Rotation : m_record.Desc().Rotation;
}

void CompositorOutput::NoteResult(const DXGI_OUTPUT_DESC& desc, HRESULT result) {
    OutputRecord record;
    record.m_tried = true;
    record.m_desc = desc;
    record.m_result = result;
    record.m_adapter = m_adapter;
    record.m_output = m_output.index;
    record.m_unsupported = m_state == OutputState::Unsupported;
    // An output its duplication could not describe is still known from the adapters' list.
    if (m_listed && !record.Described()) {
        record.m_desc = DXGI_OUTPUT_DESC();
        record.m_desc.DesktopCoordinates = m_output.desktop;
        record.m_desc.Rotation = m_output.rotation;
        record.m_desc.AttachedToDesktop = TRUE;
        record.m_desc.Monitor = m_output.monitor;
    }
    // Its scale as of this set-up or re-aim.
    record.m_dpi = MonitorDpi(record.m_desc.Monitor);
    m_record = record;
}

bool CompositorOutput::ListedPart(const RECT& rect, RECT* part) const {
    return m_listed && Overlap(rect, m_output.desktop, part);
}

HRESULT CompositorOutput::Refuse(HRESULT result) {
    NoteResult(DXGI_OUTPUT_DESC(), result);
    return result;
}

HRESULT CompositorOutput::NoDevice(const RECT& part, HRESULT result) {
    m_state = OutputState::Missing;
    m_part = part;
    NoteResult(DXGI_OUTPUT_DESC(), result);
    m_record.m_noDevice = true;
    return result;
}

void CompositorOutput::MarkUnsupported() {
    m_state = OutputState::Unsupported;
    if (m_record.Tried()) m_record.m_unsupported = true;
}

HRESULT CompositorOutput::Duplicate(ID3D11Device* device, ID3D11DeviceContext* context, const FrameGeometry& frame,
                                    const RECT& rect, bool unsupportedAlone) {
    m_duplication.reset(new DuplicationManager(frame));
    const HRESULT hr = Settle(m_duplication->InitDupl(device, context, m_output.index, rect), rect, unsupportedAlone);
    if (SUCCEEDED(hr)) {
        m_duplicatingAdapter = m_adapter;
        m_driven = false;
    }
    return hr;
}

HRESULT CompositorOutput::DuplicateOnDriver(ID3D11Device* device, ID3D11DeviceContext* context, IDXGIOutput* listed,
                                            UINT adapter, const LUID& driver, const FrameGeometry& frame,
                                            const RECT& rect) {
    // The listing adapter's answer concerned its own device: not yet this output's.
    m_state = OutputState::Unmet;
    m_duplication.reset(new DuplicationManager(frame));
    const HRESULT hr = Settle(m_duplication->InitDuplOf(device, context, listed, rect), rect, true);
    if (SUCCEEDED(hr)) {
        m_duplicatingAdapter = adapter;
        m_driven = true;
        m_driver = driver;
    }
    return hr;
}

HRESULT CompositorOutput::Settle(HRESULT hr, const RECT& rect, bool unsupportedAlone) {
    NoteResult(m_duplication->Desc(), hr);
    if (SUCCEEDED(hr)) {
        // A new duplication meets the rectangle, and its first image is still to come.
        m_state = OutputState::NotYetImaged;
        return hr;
    }
    // Refused: missing or undescribed where it may meet rect, or unsupported when that answer
    // concerns it alone (its adapter cannot duplicate it: GDI for its part from now on).
    const OutputState refused =
        unsupportedAlone && hr == DXGI_ERROR_UNSUPPORTED ? OutputState::Unsupported : Refused(rect, hr);
    LetGo(refused);
    if (refused == OutputState::Unsupported) MarkUnsupported();
    return hr;
}

bool CompositorOutput::DrivenBy(LUID* driver) const {
    if (!m_duplication || !m_driven) return false;
    *driver = m_driver;
    return true;
}

bool CompositorOutput::Reaim(const RECT& rect, DWORD now) {
    const bool reaimed = m_duplication->UpdateRect(rect);
    if (!reaimed && !m_duplication->MeetsCapture()) {
        // Left: kept for a while, so that a rectangle sliding over the edge makes no new one.
        if (!Left()) m_leftAt = now;
        m_state = OutputState::Left;
        return false;
    }
    // A re-aim answers no result of its own: E_FAIL stands for its refusal.
    NoteResult(m_duplication->Desc(), reaimed ? S_OK : E_FAIL);
    if (!reaimed) {
        // Still met but refused a new duplication: its part through GDI meanwhile.
        LetGo(Refused(rect, E_FAIL));
        return false;
    }
    // A held output stays held (also one the region left and met again): its kept image shows the
    // whole output, the moved part too.
    m_state = m_duplication->Held()      ? OutputState::Held
              : m_duplication->Imaged() ? OutputState::Duplicated
                                        : OutputState::NotYetImaged;
    return true;
}

bool CompositorOutput::Hold(DWORD now, DWORD bound) {
    if (!HasDuplication() || Left()) return false;
    const bool holding = Held();
    // A loss while held (the new duplication lost in turn) goes on with the hold that began first.
    if (now - (holding ? m_heldAt : now) >= bound) return false;
    const DuplicationManager::Renewal renewal = m_duplication->Renew();
    if (renewal == DuplicationManager::Renewal::NothingToHold) return false;
    if (!holding) m_heldAt = now;
    m_state = OutputState::Held;
    // What the platform answered: the loss, or the refusal of the duplication made anew.
    m_record.m_result = renewal == DuplicationManager::Renewal::Refused ? m_duplication->RenewResult()
                                                                        : DXGI_ERROR_ACCESS_LOST;
    return true;
}

bool CompositorOutput::KeepHolding(DWORD now, DWORD bound) {
    if (!Held() || now - m_heldAt >= bound) return false;
    // Refused before: asked again, once for each frame.
    return m_duplication->Duplicating() || Hold(now, bound);
}

OutputState CompositorOutput::Refused(const RECT& rect, HRESULT result) {
    const DuplicationManager& duplication = *m_duplication;
    RECT part;
    if (duplication.MeetsCapture()) {
        part = duplication.Part();
    } else if (duplication.Described()) {
        // Described but not found to meet the rectangle: plain arithmetic decides whether it does.
        if (!Overlap(rect, duplication.Desc().DesktopCoordinates, &part)) return OutputState::Unmet;
    } else if (m_listed) {
        // Not described, but the adapters' list says where it is.
        if (!Overlap(rect, m_output.desktop, &part)) return OutputState::Unmet;
    } else {
        // Not described, and only the output's own description would say where it is. An index
        // past the adapter's last output is no output at all.
        return result != DXGI_ERROR_NOT_FOUND ? OutputState::Undescribed : OutputState::Unmet;
    }
    m_part = part;
    return OutputState::Missing;
}

bool CompositorOutput::LetGoIfLeftSince(DWORD now, DWORD keep) {
    if (!Left() || now - m_leftAt < keep) return false;
    LetGo(OutputState::Unmet);
    return true;
}

void CompositorOutput::Empty() { LetGo(Unsupported() ? OutputState::Unsupported : OutputState::Unmet); }

HRESULT CompositorOutput::GetFrame(BYTE* buffer, bool finalPass, UINT wait) {
    const HRESULT hr = m_duplication->GetFrame(buffer, finalPass, m_written, wait);
    NoteImaged();
    return hr;
}

HRESULT CompositorOutput::GetFrame(BYTE* buffer, bool finalPass, BYTE* image, FrameDamage& lacks,
                                   const FrameDamage* bufferLacks, UINT wait) {
    const HRESULT hr = m_duplication->GetFrame(buffer, finalPass, m_written, image, lacks, bufferLacks, wait);
    NoteImaged();
    return hr;
}

void CompositorOutput::NoteImaged() {
    if (m_state == OutputState::NotYetImaged && m_duplication->Imaged()) m_state = OutputState::Duplicated;
    // The duplication made anew had its first image: the hold is over.
    if (m_state == OutputState::Held && !m_duplication->Held()) {
        m_state = OutputState::Duplicated;
        m_record.m_result = S_OK;
    }
}

void CompositorOutput::CopyNewestImage(BYTE* buffer) {
    if (Imaged()) m_duplication->CopyToBuffer(buffer);
}

bool CompositorOutput::GdiPart(const RECT& rect, RECT* part) const {
    switch (State()) {
    case OutputState::Missing:
        *part = m_part;
        return true;
    case OutputState::Unsupported:
        return Overlap(rect, m_output.desktop, part);
    case OutputState::NotYetImaged:
        *part = m_duplication->Part();
        return true;
    default:
        return false;
    }
}

bool CompositorOutput::Covers(const RECT& rect, RECT* covered) const {
    // An output without a duplication is not uncovered: its part comes through GDI.
    switch (m_state) {
    case OutputState::Left:
    case OutputState::NotYetImaged:
    case OutputState::Duplicated:
    case OutputState::Held:
        *covered = m_duplication->Desc().DesktopCoordinates;
        return true;
    case OutputState::Missing:
        *covered = m_part;
        return true;
    case OutputState::Unsupported:
        return Overlap(rect, m_output.desktop, covered);
    default:
        return false;
    }
}

bool CompositorOutput::StillServes(const CompositorOutput& listed) const {
    return HasDuplication() && SameRect(m_duplication->Desc().DesktopCoordinates, listed.m_output.desktop) &&
           m_duplication->Desc().Rotation == listed.m_output.rotation &&
           SUCCEEDED(m_duplication->Device()->GetDeviceRemovedReason());
}

void CompositorOutput::TakeOver(CompositorOutput& kept) {
    m_duplication = std::move(kept.m_duplication);
    m_state = kept.m_state;
    m_leftAt = kept.m_leftAt;
    m_duplicatingAdapter = kept.m_driven ? kept.m_duplicatingAdapter : m_adapter;
    m_driven = kept.m_driven;
    m_driver = kept.m_driver;
    m_heldAt = kept.m_heldAt;
    kept.m_state = OutputState::Unmet;
    m_record = kept.m_record;
    m_record.m_adapter = m_adapter;
}
