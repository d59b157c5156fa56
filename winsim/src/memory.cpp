// SPDX-License-Identifier: MIT
#include "memory.h"

#include <atomic>

namespace winsim {
namespace detail {
namespace {

constexpr int kPools = 4;

struct Books {
    std::atomic<std::size_t> now[kPools];
    std::atomic<std::size_t> peak[kPools];
};

Books& TheBooks() {
    static Books books{};
    return books;
}

MemoryFigures Read(const std::atomic<std::size_t>* pools) {
    MemoryFigures figures;
    figures.heap = pools[static_cast<int>(MemoryPool::Heap)].load();
    figures.stagingTextures = pools[static_cast<int>(MemoryPool::StagingTextures)].load();
    figures.gpuTextures = pools[static_cast<int>(MemoryPool::GpuTextures)].load();
    figures.bitmaps = pools[static_cast<int>(MemoryPool::Bitmaps)].load();
    return figures;
}

}  // namespace

void AddMemory(MemoryPool pool, std::size_t bytes) {
    Books& books = TheBooks();
    const int i = static_cast<int>(pool);
    const std::size_t now = books.now[i].fetch_add(bytes) + bytes;
    std::size_t peak = books.peak[i].load();
    while (now > peak && !books.peak[i].compare_exchange_weak(peak, now)) {
    }
}

void TakeMemory(MemoryPool pool, std::size_t bytes) { TheBooks().now[static_cast<int>(pool)].fetch_sub(bytes); }

}  // namespace detail

MemoryFigures MemoryInUse() { return detail::Read(detail::TheBooks().now); }

MemoryFigures MemoryPeaks() { return detail::Read(detail::TheBooks().peak); }

void ResetMemoryPeaks() {
    detail::Books& books = detail::TheBooks();
    for (int i = 0; i < detail::kPools; ++i) books.peak[i].store(books.now[i].load());
}

}  // namespace winsim
