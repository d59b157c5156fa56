// SPDX-License-Identifier: MIT
// OutputRecord: what the compositor last learnt about one output: which output of which adapter
// it is, its description (when it could be read), the last result its set-up, re-aiming or frame
// gave, and whether it is unsupported or its adapter has no device. A value: written by the
// CompositorOutput it belongs to, on the compositor's thread; copied and read by the capture object
// when it publishes its status.
#ifndef DXGICAPTURE_OUTPUTRECORD_H
#define DXGICAPTURE_OUTPUTRECORD_H

#include <windows.h>
#include <dxgi1_2.h>

class OutputRecord {
public:
    // Whether the output was set up or re-aimed at least once (a record that was never is empty).
    bool Tried() const { return m_tried; }
    // All zero when the output could not be described.
    const DXGI_OUTPUT_DESC& Desc() const { return m_desc; }
    bool Described() const { return m_desc.DesktopCoordinates.right > m_desc.DesktopCoordinates.left; }
    HRESULT Result() const { return m_result; }
    // The adapter's index in the factory's list (0: the default adapter) and the output's on it.
    UINT Adapter() const { return m_adapter; }
    UINT Output() const { return m_output; }
    // Answered DXGI_ERROR_UNSUPPORTED: its part through GDI for good.
    bool Unsupported() const { return m_unsupported; }
    // No Direct3D device could be made on its adapter.
    bool NoDevice() const { return m_noDevice; }
    // Its effective DPI when it was described (see MonitorDpi); 0 if unknown.
    UINT Dpi() const { return m_dpi; }

private:
    friend class CompositorOutput;

    bool m_tried = false;
    DXGI_OUTPUT_DESC m_desc{};
    HRESULT m_result = S_OK;
    UINT m_adapter = 0;
    UINT m_output = 0;
    bool m_unsupported = false;
    bool m_noDevice = false;
    UINT m_dpi = 0;
};

#endif
