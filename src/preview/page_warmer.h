#pragma once
// Makes the pages of a large new buffer ready on a thread of its own, ahead of the reading that
// fills it: a page new to the process costs more to fault in and clear than the copy into it, and
// the reading runs on the window's thread.
#include <atomic>
#include <cstddef>
#include <thread>

namespace lp {

class PageWarmer {
public:
  PageWarmer() = default;
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;
  ~PageWarmer() { stop(); }

  // Starts on [data, data + size), asking for huge pages; a buffer too small to gain is left
  // alone. Stops any earlier one first.
  void start(char* data, std::size_t size);
  // Returns once no page is being made ready; call before the buffer is freed or moved.
  void stop();

private:
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace lp
