#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace yelto {

// Large buffers are filled in fresh memory page by page; huge pages, where the kernel offers them
// on request, take a fault per 2 MiB instead of per 4 KiB. Called on a buffer's reserved memory
// before it is first written; only advice: failure changes nothing.
inline void adviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (size < 2 * kHuge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace yelto
