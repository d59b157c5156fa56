// SPDX-License-Identifier: MIT
#include "dxgi/DisplayLayout.h"

DisplayLayout DisplayLayout::Now() {
    DisplayLayout layout;
    layout.m_monitors = GetSystemMetrics(SM_CMONITORS);
    layout.m_left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    layout.m_top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    layout.m_width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    layout.m_height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return layout;
}

bool DisplayLayout::operator==(const DisplayLayout& other) const {
    return m_monitors == other.m_monitors && m_left == other.m_left && m_top == other.m_top && m_width == other.m_width &&
           m_height == other.m_height;
}

bool DisplayLayout::Changed(IDXGIFactory1* factory, const DisplayLayout* now) const {
    if (factory && !factory->IsCurrent()) return true;
    return (now ? *now : Now()) != *this;
}
