// SPDX-License-Identifier: MIT
#include "dxgi/DisplayConfiguration.h"

namespace {

bool SameOutput(const DisplayConfiguration::Output& a, const DisplayConfiguration::Output& b) {
    return a.index == b.index && a.desktop.left == b.desktop.left && a.desktop.top == b.desktop.top &&
           a.desktop.right == b.desktop.right && a.desktop.bottom == b.desktop.bottom && a.rotation == b.rotation;
}

bool SameAdapter(const DisplayConfiguration::Adapter& a, const DisplayConfiguration::Adapter& b) {
    if (!SameLuid(a.luid, b.luid) || a.flags != b.flags || a.outputs.size() != b.outputs.size()) return false;
    for (size_t i = 0; i < a.outputs.size(); ++i)
        if (!SameOutput(a.outputs[i], b.outputs[i])) return false;
    return true;
}

}  // namespace

DisplayConfiguration::DisplayConfiguration(const std::vector<DisplayAdapter>& adapters) {
    m_adapters.reserve(adapters.size());
    for (const DisplayAdapter& listed : adapters) {
        Adapter adapter{listed.luid, listed.flags, {}};
        adapter.outputs.reserve(listed.outputs.size());
        for (const AdapterOutput& output : listed.outputs)
            adapter.outputs.push_back(Output{output.index, output.desktop, output.rotation});
        m_adapters.push_back(adapter);
    }
}

bool DisplayConfiguration::operator==(const DisplayConfiguration& other) const {
    if (m_adapters.size() != other.m_adapters.size()) return false;
    for (size_t i = 0; i < m_adapters.size(); ++i)
        if (!SameAdapter(m_adapters[i], other.m_adapters[i])) return false;
    return true;
}
