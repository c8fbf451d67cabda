#include "convert/worker_pool.h"

#include <algorithm>
#include <utility>

#include "convert/processors.h"

namespace lp {

WorkerPool::WorkerPool(std::size_t size) : size_(std::max<std::size_t>(size, 1)) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool(UsableProcessors());
  return pool;
}

bool WorkerPool::post(std::function<void()> task) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    tasks_.push_back(std::move(task));
  } catch (...) {
    return false;
  }
  // Once the pool is ending, the workers it has take what is posted.
  if (!stopping_ && tasks_.size() > idle_ && workers_.size() < size_) {
    try {
      workers_.reserve(size_);
      workers_.emplace_back([this] { work(); });
    } catch (...) {
      // No thread to be had: the workers there are take the task, or the caller does.
      if (workers_.empty()) {
        tasks_.pop_back();
        return false;
      }
    }
  }
  lock.unlock();
  queued_.notify_one();
  return true;
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds is let go outside the lock
      lock.lock();
    } else if (stopping_) {
      return;
    } else {
      ++idle_;
      queued_.wait(lock);
      --idle_;
    }
  }
}

}  // namespace lp
