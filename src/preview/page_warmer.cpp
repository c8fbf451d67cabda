#include "preview/page_warmer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>

namespace lp {

namespace {
// Below this a thread costs about what it saves.
constexpr std::size_t kLeastWarmed = std::size_t{8} << 20;
// A step is short enough that stopping waits for one only briefly.
constexpr std::size_t kStep = std::size_t{8} << 20;
}  // namespace

void PageWarmer::start(char* data, std::size_t size) {
  stop();
#if defined(__linux__) && defined(MADV_POPULATE_WRITE) && defined(MADV_HUGEPAGE)
  if (size < kLeastWarmed) return;
  constexpr std::uintptr_t kPage = 4096;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t to = (at + size) & ~(kPage - 1);
  if (to <= from) return;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  stopping_ = false;
  try {
    thread_ = std::thread([this, from, to] {
      // Making a page ready changes none of its bytes, so the reading may overtake it.
      for (std::uintptr_t p = from; p < to && !stopping_.load(std::memory_order_relaxed);
           p += kStep) {
        if (::madvise(reinterpret_cast<void*>(p), std::min<std::uintptr_t>(kStep, to - p),
                      MADV_POPULATE_WRITE) != 0)
          break;  // an older kernel, or no memory to spare: the reading faults them in itself
      }
    });
  } catch (...) {
    // No thread to be had: the reading faults the pages in as it goes.
  }
#else
  (void)data;
  (void)size;
#endif
}

void PageWarmer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace lp
