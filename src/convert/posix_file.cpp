/*
 * Owns descriptors, builds the messages and exceptions for files that cannot be opened or created,
 * opens regular files for reading, and wraps read and write in retry loops. Every open or create
 * message goes through ExpandFileName, so it names an absolute path, and the errno overloads turn
 * the code into strerror text first. OpenRegularFile checks the file type with fstat on the
 * descriptor it opened, so the check and the later reads see the same file.
 */
#include "convert/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/errors.h"
#include "convert/paths.h"

namespace lp {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) {
    // A close during error handling must not replace the errno the caller is about to report.
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool UniqueFd::close() noexcept {
  // Releasing first leaves the object empty whatever close returns, so the destructor never closes
  // the descriptor a second time.
  const int fd = release();
  // After EINTR the descriptor is gone on Linux; the data reached the kernel.
  return fd < 0 || ::close(fd) == 0 || errno == EINTR;
}

std::string OpenFailedMessage(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + ExpandFileName(path) + "\". " + reason;
}

std::string CreateFailedMessage(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + ExpandFileName(path) + "\". " + reason;
}

void ThrowOpenFailed(const std::string& path, int err) {
  ThrowOpenFailed(path, std::string(std::strerror(err)));
}

void ThrowOpenFailed(const std::string& path, const std::string& reason) {
  throw FileOpenError(OpenFailedMessage(path, reason), reason);
}

void ThrowCreateFailed(const std::string& path, int err) {
  ThrowCreateFailed(path, std::string(std::strerror(err)));
}

void ThrowCreateFailed(const std::string& path, const std::string& reason) {
  throw FileCreateError(CreateFailedMessage(path, reason), reason);
}

void ThrowWriteFailed() {
  throw WriteError("Stream write error", std::strerror(errno));
}

UniqueFd OpenRegularFile(const std::string& path, struct stat* st) {
  // An empty path is reported as ENOENT without calling open.
  if (path.empty()) ThrowOpenFailed(path, ENOENT);
  // Non-blocking so that a pipe or device named as the source cannot stall the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) ThrowOpenFailed(path, errno);
  struct stat own;
  struct stat& s = st ? *st : own;
  // fstat on the open descriptor rather than on the path, so no other file can take the name
  // between the open and the check.
  if (::fstat(fd.get(), &s) != 0) ThrowOpenFailed(path, errno);
  if (S_ISDIR(s.st_mode)) ThrowOpenFailed(path, EISDIR);
  if (!S_ISREG(s.st_mode)) ThrowOpenFailed(path, "Not a regular file");
  return fd;
}

ssize_t ReadSome(int fd, void* buf, std::size_t n) noexcept {
  for (;;) {
    const ssize_t got = ::read(fd, buf, n);
    // Only EINTR is retried; the end of the file (0) and every other failure go back to the
    // caller.
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool ReadChunks(int fd, char* buf, std::size_t n, const std::function<bool(std::size_t)>& got) {
  for (;;) {
    const ssize_t k = ReadSome(fd, buf, n);
    if (k < 0) return false;
    // Both the end of the file and a stop asked for by got count as success.
    if (k == 0 || !got(static_cast<std::size_t>(k))) return true;
  }
}

bool WriteAll(int fd, const void* data, std::size_t n) noexcept {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes for a nonzero request would loop forever, so it is reported as EIO.
    if (k == 0) {
      errno = EIO;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace lp
