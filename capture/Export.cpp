// SPDX-License-Identifier: MIT
// The module's face: its entry point and its one export, which hands out the process-wide
// capture object. The object lives in static storage, is built on the first call of the export
// and destroyed by an exit routine when the module is unloaded.
#include "capture/DXGICapture.h"

#include "pixels/PixelCopy.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

alignas(DXGICapture) unsigned char g_instanceStorage[sizeof(DXGICapture)];
DWORD g_constructed;  // bit 0: the object exists
bool g_processTerminating;

DXGICapture* Instance() { return reinterpret_cast<DXGICapture*>(g_instanceStorage); }

// Runs when the module is unloaded. When the whole process is ending, every other thread is
// already gone and the system takes back what the object holds; releasing the Direct3D device
// then would wait forever for the driver's threads, so the object is left as it is.
void DestroyInstance() {
    if (!g_processTerminating) Instance()->~DXGICapture();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) InitPixelRoutines();
    // The run-time's exit list runs after this call; a non-null reserved means process exit.
    if (reason == DLL_PROCESS_DETACH && reserved) g_processTerminating = true;
    return TRUE;
}

#ifndef _WIN32
// The host build has no loader to call DllMain: run the attach once, when the code is loaded.
__attribute__((constructor)) static void ModuleLoaded() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
#endif

extern "C" DXGICAPTURE_API IDXGICapture** DXGICAPTURE_CALL CreateDXGICaptureInstance(IDXGICapture** out) {
    if (!(g_constructed & 1u)) {
        g_constructed |= 1u;
        std::memset(g_instanceStorage, 0, sizeof g_instanceStorage);
        new (g_instanceStorage) DXGICapture();
        std::atexit(DestroyInstance);
    }
    *out = static_cast<IDXGICapture*>(Instance());
    return out;
}
