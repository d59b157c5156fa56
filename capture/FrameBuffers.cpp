// SPDX-License-Identifier: MIT
#include "capture/FrameBuffers.h"

#include <initializer_list>

bool FrameBuffers::Allocate(std::size_t bytes) {
    Free();
    if (bytes == 0) return true;
    for (BYTE*& block : m_buffers) {
        block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
        if (!block) {
            Free();
            return false;
        }
    }
    m_bytes = bytes;
    return true;
}

BYTE* FrameBuffers::Image() {
    if (!m_image && Held()) m_image = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, m_bytes));
    return m_image;
}

void FrameBuffers::Free() {
    for (BYTE** block : {&m_buffers[0], &m_buffers[1], &m_buffers[2], &m_image}) {
        if (*block) HeapFree(GetProcessHeap(), 0, *block);
        *block = nullptr;
    }
    m_bytes = 0;
}

int FrameBuffers::IndexInHand(const BYTE* frame) const {
    if (!frame || frame != m_inHand.load(std::memory_order_relaxed)) return -1;
    for (int i = 0; i < kCount; ++i)
        if (m_buffers[i] == frame) return i;
    return -1;
}
