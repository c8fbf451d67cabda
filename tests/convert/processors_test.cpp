// The processors a process may use, counted from its affinity as taskset or a cpuset sets it.
#include "convert/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace lp {
namespace {

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// On a thread of its own, held to `cpus`: affinity is per thread, and the test's own is kept.
std::size_t CountedOn(const std::vector<int>& cpus) {
  std::size_t counted = 0;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus) CPU_SET(c, &set);
    if (::sched_setaffinity(0, sizeof set, &set) == 0) counted = UsableProcessors();
  }).join();
  return counted;
}

TEST(UsableProcessors, FollowsTheAffinity) {
  const std::vector<int> allowed = AllowedCpus();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(UsableProcessors(), allowed.size());
  // The last one alone, then every other one: not the machine's first processors, and not a
  // run of them.
  std::vector<int> everyOther;
  for (std::size_t i = 0; i < allowed.size(); i += 2) everyOther.push_back(allowed[i]);
  for (const std::vector<int>& cpus : {std::vector<int>{allowed.back()}, everyOther}) {
    SCOPED_TRACE(std::to_string(cpus.size()) + " of " + std::to_string(allowed.size()));
    EXPECT_EQ(CountedOn(cpus), cpus.size());
  }
}

}  // namespace
}  // namespace lp
