// The process's pool of workers: every task runs, never more at once than the pool's size.
#include "convert/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace lp {
namespace {

TEST(WorkerPool, RunsEveryTaskOnAtMostItsSizeOfThreads) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::atomic<int> done{0}, inside{0}, most{0};
    {
      WorkerPool pool(size);
      const auto task = [&] {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --inside;
        ++done;
      };
      // From several threads at once, and from inside a task.
      std::vector<std::thread> posters;
      for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
          for (int i = 0; i < 25; ++i) ASSERT_TRUE(pool.post(task));
        });
      for (std::thread& t : posters) t.join();
      ASSERT_TRUE(pool.post([&] { pool.post(task); }));
      // The pool's end waits for what is queued.
    }
    EXPECT_EQ(done.load(), 101);
    EXPECT_GE(most.load(), 1);
    EXPECT_LE(most.load(), static_cast<int>(size));
  }
}

}  // namespace
}  // namespace lp
