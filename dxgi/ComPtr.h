// SPDX-License-Identifier: MIT
// ComPtr: one owned reference on a COM interface, released when the holder goes or is refilled.
// For the local interface pointers of set-up code, so that no early return releases by hand.
// Not copyable; movable (the reference moves, the source is left empty). Put() releases what is
// held and hands out the slot for an out-pointer argument.
#ifndef DXGICAPTURE_COMPTR_H
#define DXGICAPTURE_COMPTR_H

template <class T> class ComPtr {
public:
    ComPtr() : m_object(nullptr) {}
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_object(other.Detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_object = other.Detach();
        }
        return *this;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // The empty slot for an out-pointer argument.
    T** Put() {
        Reset();
        return &m_object;
    }
    // Hands the reference to the caller.
    T* Detach() {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }
    void Reset() {
        if (m_object) m_object->Release();
        m_object = nullptr;
    }

private:
    T* m_object;
};

#endif
