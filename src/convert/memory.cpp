#include "convert/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace lp {

void ReserveLarge(std::string& s, std::size_t capacity) {
  s.reserve(capacity);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  if (s.capacity() >= (std::size_t{2} << 20)) {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const std::uintptr_t from = (at + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (at + s.capacity()) & ~(kPage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::mallopt(M_ARENA_MAX, 1);  // every thread's buffers in the one heap marked below
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The heap's first megabytes are marked for huge pages before anything is placed there: a
  // buffer marked only once it is allocated has had its neighbourhood touched already by the
  // heap's own bookkeeping, which leaves those parts in small pages for good.
  constexpr std::size_t kMarked = std::size_t{64} << 20;
  if (void* p = std::malloc(kMarked)) {
    constexpr std::uintptr_t kPage = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t from = at & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(from), at + kMarked - from, MADV_HUGEPAGE);
    std::free(p);
  }
#endif
#endif
}

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace lp
