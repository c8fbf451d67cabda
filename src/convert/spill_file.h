#pragma once
// Bytes kept aside on disk instead of in memory, in a file no other process can see: made with no
// name (or its name removed at once where the file system cannot make one without), readable and
// writable by its owner only, and gone as soon as it is closed, however the process ends.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/posix_file.h"

namespace lp {

class SpillFile {
public:
  // Makes the file in $TMPDIR, or /tmp when that is unset or empty. Throws WriteError naming the
  // folder when it cannot.
  SpillFile();

  // Appends the bytes. Throws WriteError (a full disk, say).
  void put(std::string_view bytes);

  // Hands every byte put so far to `take`, in order, a piece at a time. Throws WriteError when a
  // read fails.
  void readBack(const std::function<void(std::string_view piece)>& take) const;

  std::uint64_t size() const { return size_; }

  // Where the files are made.
  static std::string folder();

private:
  [[noreturn]] void fail(int err) const;

  std::string folder_;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace lp
