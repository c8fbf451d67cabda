#pragma once
// The process's one set of worker threads, shared by every conversion and by the command line's
// jobs: a batch of any number of files runs on as many threads as the process may use processors,
// and no file pays for starting threads of its own.
//
// Tasks that wait must wait only for work that is under way or that they would do themselves,
// never for a task still queued: every worker may be busy with a task that waits too.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lp {

class WorkerPool {
public:
  // Up to `size` workers, each started once a task finds no idle one.
  explicit WorkerPool(std::size_t size);
  // Waits for the queued tasks and the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process's pool: as many workers as it may use processors (UsableProcessors), none
  // started before a task asks for one.
  static WorkerPool& shared();

  std::size_t size() const { return size_; }

  // Queues the task for a worker. False, the task dropped, when there is no worker and none can
  // be started (no thread or no memory to be had): the caller then does the work itself. A task
  // must not throw.
  bool post(std::function<void()> task) noexcept;

private:
  void work();

  const std::size_t size_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace lp
