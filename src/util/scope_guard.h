#pragma once
// Clean-ups said once, where the resource is taken, instead of in a catch-and-rethrow and again
// on the normal path.
#include <exception>
#include <utility>

namespace lp {

// Runs the clean-up when the scope ends, however it ends. A clean-up that fails while an
// exception is already leaving the scope is dropped, so the first failure is the one reported;
// on the normal path its exception propagates.
template <class F>
class ScopeExit {
public:
  explicit ScopeExit(F f) : f_(std::move(f)), uncaught_(std::uncaught_exceptions()) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() == uncaught_) {
      f_();
      return;
    }
    try {
      f_();
    } catch (...) {
    }
  }

private:
  F f_;
  int uncaught_;
};

// Runs the clean-up only when the scope is left by an exception; a failure of the clean-up
// itself is dropped in favour of that exception.
template <class F>
class ScopeFail {
public:
  explicit ScopeFail(F f) : f_(std::move(f)), uncaught_(std::uncaught_exceptions()) {}
  ScopeFail(const ScopeFail&) = delete;
  ScopeFail& operator=(const ScopeFail&) = delete;
  ~ScopeFail() {
    if (std::uncaught_exceptions() == uncaught_) return;
    try {
      f_();
    } catch (...) {
    }
  }

private:
  F f_;
  int uncaught_;
};

}  // namespace lp
