/* SPDX-License-Identifier: MIT */
/* Slot numbers from the C view of the interfaces: a C compiler sees the vtable structs. */
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "duplication_slots.h"

#define SLOT(vtbl, method) (offsetof(vtbl, method) / sizeof(void*))

size_t SlotOfDuplicateOutput(void) { return SLOT(IDXGIOutput1Vtbl, DuplicateOutput); }
size_t SlotOfOutputGetDesc(void) { return SLOT(IDXGIOutputVtbl, GetDesc); }
size_t SlotOfContextMap(void) { return SLOT(ID3D11DeviceContextVtbl, Map); }
size_t SlotOfContextUnmap(void) { return SLOT(ID3D11DeviceContextVtbl, Unmap); }
size_t SlotOfContextCopySubresourceRegion(void) { return SLOT(ID3D11DeviceContextVtbl, CopySubresourceRegion); }
