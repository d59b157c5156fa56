// SPDX-License-Identifier: MIT
// FrameBuffers: the three frame buffers the host is handed frames in, the engine's own copy of the
// duplicated frame beside them (through which the compositor writes the frames whose outputs
// changed only in part, unless the host's frames are read-only), and which of the buffers the
// host has in hand inside OnFrameCaptured.
//
// Ownership: owns the blocks (process heap, zeroed, so that the row padding a host sees is always
// 0) from Allocate to Free (or the destructor): the three buffers all or none; the engine's copy
// only once it is first asked for (Image), as only duplication with writable frames needs it: GDI
// and read-only frames never cost its bytes.
// Threads: Allocate and Free on the host's thread while capture is stopped; the capture thread
// asks for the image and writes into the blocks while it runs. The delivery thread marks the frame
// it hands the host (Delivering) and any thread may ask whether a frame is that one (IndexInHand):
// an atomic, read and written relaxed, as the frame's own record is ordered by the delivery queue.
// Failures: Allocate reports a buffer that could not be had (then none is held); Image answers
// null when its block cannot be had, and asks again at its next call.
#ifndef DXGICAPTURE_FRAMEBUFFERS_H
#define DXGICAPTURE_FRAMEBUFFERS_H

#include "frame/EngineConstants.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

class FrameBuffers {
public:
    static const int kCount = kFrameBuffers;

    FrameBuffers() = default;
    ~FrameBuffers() { Free(); }
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // Lets go of any blocks held, then takes the three buffers of bytes each, zeroed; false (and
    // none held) if one could not be had. Zero bytes: none, and true.
    bool Allocate(std::size_t bytes);
    void Free();
    bool Held() const { return m_buffers[0] != nullptr; }

    // Buffer index (0 to 2); null while none is held.
    BYTE* Buffer(int index) const { return m_buffers[index]; }
    // The engine's own copy of the duplicated frame, zeroed when first made (the capture thread):
    // made at the first call while the buffers are held, then kept until Free. Null while no
    // buffers are held, or when its block cannot be had.
    BYTE* Image();
    // Whether the engine's copy is held now.
    bool HoldsImage() const { return m_image != nullptr; }

    // Delivery thread: frame is in the host's hands until the scope ends, however the host's call ends.
    class Delivering {
    public:
        Delivering(FrameBuffers& buffers, const BYTE* frame) : m_inHand(buffers.m_inHand) {
            m_inHand.store(frame, std::memory_order_relaxed);
        }
        ~Delivering() { m_inHand.store(nullptr, std::memory_order_relaxed); }
        Delivering(const Delivering&) = delete;
        Delivering& operator=(const Delivering&) = delete;

    private:
        std::atomic<const BYTE*>& m_inHand;
    };
    // The index of frame's buffer if frame is the one the host has in hand now; -1 otherwise.
    int IndexInHand(const BYTE* frame) const;

private:
    BYTE* m_buffers[kCount] = {};
    BYTE* m_image = nullptr;
    std::size_t m_bytes = 0;  // of each block, while the buffers are held
    std::atomic<const BYTE*> m_inHand{nullptr};  // the frame inside OnFrameCaptured, or null
};

#endif
