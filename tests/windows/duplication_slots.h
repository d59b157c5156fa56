// SPDX-License-Identifier: MIT
// The vtable slots that the duplication stand-in replaces, taken from the SDK's C view of each
// interface (duplication_slots.c) rather than counted by hand.
#ifndef TESTS_WINDOWS_DUPLICATION_SLOTS_H
#define TESTS_WINDOWS_DUPLICATION_SLOTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t SlotOfDuplicateOutput(void);         /* IDXGIOutput1::DuplicateOutput */
size_t SlotOfOutputGetDesc(void);           /* IDXGIOutput::GetDesc */
size_t SlotOfContextMap(void);              /* ID3D11DeviceContext::Map */
size_t SlotOfContextUnmap(void);            /* ID3D11DeviceContext::Unmap */
size_t SlotOfContextCopySubresourceRegion(void);

#ifdef __cplusplus
}
#endif

#endif
