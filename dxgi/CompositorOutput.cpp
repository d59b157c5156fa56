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
      m_leftAt(0) {}

CompositorOutput::CompositorOutput(HRESULT failure)
    : m_adapter(0),
      m_luid(),
      m_output(),
      m_listed(false),
      m_state(OutputState::Unmet),
      m_part(),
      m_written(false),
      m_leftAt(0) {
    m_record.m_tried = true;
    m_record.m_result = failure;
}

CompositorOutput::~CompositorOutput() = default;

bool CompositorOutput::SameOutput(const CompositorOutput& other) const {
    return SameLuid(m_luid, other.m_luid) && m_output.index == other.m_output.index;
}

OutputState CompositorOutput::State() const {
    if (Left()) return OutputState::Unmet;
    if (m_duplication) return m_duplication->Imaged() ? OutputState::Duplicated : OutputState::NotYetImaged;
    return m_state;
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
    const HRESULT hr = m_duplication->InitDupl(device, context, m_output.index, rect);
    NoteResult(m_duplication->Desc(), hr);
    if (FAILED(hr)) {
        if (unsupportedAlone && hr == DXGI_ERROR_UNSUPPORTED) {
            // This output's adapter cannot duplicate it: GDI for its part from now on.
            MarkUnsupported();
        } else {
            NoteRefused(rect, hr);
        }
        m_duplication.reset();
    }
    return hr;
}

bool CompositorOutput::Reaim(const RECT& rect, DWORD now) {
    m_state = OutputState::Unmet;
    const bool wasLeft = Left();
    const bool reaimed = m_duplication->UpdateRect(rect);
    if (!reaimed && !m_duplication->MeetsCapture()) {
        // Left: kept for a while, so that a rectangle sliding over the edge makes no new one.
        if (!wasLeft) m_leftAt = now;
        return false;
    }
    // A re-aim answers no result of its own: E_FAIL stands for its refusal.
    NoteResult(m_duplication->Desc(), reaimed ? S_OK : E_FAIL);
    if (!reaimed) {
        // Still met but refused a new duplication: its part through GDI meanwhile.
        NoteRefused(rect, E_FAIL);
        m_duplication.reset();
    }
    return reaimed;
}

void CompositorOutput::NoteRefused(const RECT& rect, HRESULT result) {
    const DuplicationManager& duplication = *m_duplication;
    RECT part;
    if (duplication.MeetsCapture()) {
        part = duplication.Part();
    } else if (duplication.Described()) {
        // Described but not found to meet the rectangle: plain arithmetic decides whether it does.
        if (!Overlap(rect, duplication.Desc().DesktopCoordinates, &part)) return;
    } else if (m_listed) {
        // Not described, but the adapters' list says where it is.
        if (!Overlap(rect, m_output.desktop, &part)) return;
    } else {
        // Not described, and only the output's own description would say where it is. An index
        // past the adapter's last output is no output at all.
        if (result != DXGI_ERROR_NOT_FOUND) m_state = OutputState::Undescribed;
        return;
    }
    m_state = OutputState::Missing;
    m_part = part;
}

bool CompositorOutput::LetGoIfLeftSince(DWORD now, DWORD keep) {
    if (!Left() || now - m_leftAt < keep) return false;
    m_duplication.reset();
    return true;
}

void CompositorOutput::Empty() {
    m_duplication.reset();
    if (m_state != OutputState::Unsupported) m_state = OutputState::Unmet;
}

HRESULT CompositorOutput::GetFrame(BYTE* buffer, bool finalPass, UINT wait) {
    return m_duplication->GetFrame(buffer, finalPass, m_written, wait);
}

HRESULT CompositorOutput::GetFrame(BYTE* buffer, bool finalPass, BYTE* image, FrameDamage& lacks,
                                   const FrameDamage* bufferLacks, UINT wait) {
    return m_duplication->GetFrame(buffer, finalPass, m_written, image, lacks, bufferLacks, wait);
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
    if (m_duplication) {
        *covered = m_duplication->Desc().DesktopCoordinates;
        return true;
    }
    if (m_state == OutputState::Missing) {
        *covered = m_part;
        return true;
    }
    return m_state == OutputState::Unsupported && Overlap(rect, m_output.desktop, covered);
}

bool CompositorOutput::StillServes(const CompositorOutput& listed) const {
    return m_duplication && SameRect(m_duplication->Desc().DesktopCoordinates, listed.m_output.desktop) &&
           m_duplication->Desc().Rotation == listed.m_output.rotation &&
           SUCCEEDED(m_duplication->Device()->GetDeviceRemovedReason());
}

void CompositorOutput::TakeOver(CompositorOutput& kept) {
    m_duplication = std::move(kept.m_duplication);
    m_record = kept.m_record;
    m_record.m_adapter = m_adapter;
}
