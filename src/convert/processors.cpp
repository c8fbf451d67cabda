#include "convert/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace lp {

std::size_t UsableProcessors() {
  // A machine with more processors than a cpu_set_t holds wants a larger set.
  for (std::size_t n = CPU_SETSIZE; n <= (std::size_t{1} << 20); n *= 2) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    const int got = ::sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    const bool tooSmall = got != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return static_cast<std::size_t>(count);
    if (!tooSmall) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace lp
