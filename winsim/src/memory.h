// SPDX-License-Identifier: MIT
// winsim's memory books: the bytes each kind of simulated allocation holds now, and the most it has
// held since the peaks were last reset (winsim::MemoryInUse, MemoryPeaks in control.h). Every
// subsystem adds what it allocates for the process and takes it off when it goes.
//
// Threads: any; the books are atomics.
#ifndef WINSIM_SRC_MEMORY_H
#define WINSIM_SRC_MEMORY_H

#include "winsim/control.h"

#include <cstddef>

namespace winsim::detail {

void AddMemory(MemoryPool pool, std::size_t bytes);
void TakeMemory(MemoryPool pool, std::size_t bytes);

}  // namespace winsim::detail

#endif
