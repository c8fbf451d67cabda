#pragma once
#include <cstddef>

namespace lp {

// The processors this process may run on, as its CPU affinity counts them: a taskset or a
// cgroup's cpuset narrows it, where the machine's total would not. At least 1.
std::size_t UsableProcessors();

}  // namespace lp
