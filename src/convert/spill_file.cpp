/*
 * A nameless temporary file that bytes are appended to and later read back in order, a megabyte at
 * a time. The constructor uses TMPDIR or /tmp, prefers O_TMPFILE and falls back to mkostemp
 * followed by unlink; every failure throws WriteError naming the folder.
 */
#include "convert/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/errors.h"

namespace lp {
namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

}  // namespace

std::string SpillFile::folder() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return dir && *dir ? dir : "/tmp";
}

void SpillFile::fail(int err) const {
  throw WriteError("Stream write error",
                   "temporary file in " + folder_ + ": " + std::strerror(err));
}

SpillFile::SpillFile() : folder_(folder()) {
  // O_EXCL: the nameless file can never be given a name later either.
  fd_.reset(::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  // Only these two errors mean nameless files are unsupported; any other open failure reaches fail
  // below.
  if (!fd_ && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without nameless files: the name lives only until the next call.
    std::string name = folder_ + "/leafpress-XXXXXX";
    fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
    // Unlinking at once means the file disappears when the descriptor closes.
    if (fd_ && ::unlink(name.c_str()) != 0) {
      const int err = errno;
      fd_.reset();
      fail(err);
    }
  }
  if (!fd_) fail(errno);
}

void SpillFile::put(std::string_view bytes) {
  if (!WriteAll(fd_.get(), bytes.data(), bytes.size())) fail(errno);
  // fail throws before this line, so size_ counts only bytes that were fully written.
  size_ += bytes.size();
}

void SpillFile::readBack(const std::function<void(std::string_view piece)>& take) const {
  const std::unique_ptr<char[]> buf(new char[kReadPiece]);
  for (std::uint64_t at = 0; at < size_;) {
    // pread leaves the file offset alone, so later put calls still append at the end.
    const ssize_t n = ::pread(fd_.get(), buf.get(), kReadPiece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // Reaching the end before size_ bytes have been read means the file is shorter than recorded,
    // which is reported as EIO.
    if (n <= 0) fail(n < 0 ? errno : EIO);
    take(std::string_view(buf.get(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
}

}  // namespace lp
