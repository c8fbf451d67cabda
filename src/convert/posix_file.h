#pragma once
// The engine's file descriptors: one owner that closes them, one way to open a file for reading,
// one way to read it, and the messages that name a file that could not be opened or made.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

struct stat;

namespace lp {

// Owns a descriptor and closes it once. Close failures of readers mean nothing; a writer that
// must know calls close() itself.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor, keeping errno as it was.
  void reset(int fd = -1) noexcept;
  // Closes now; false (errno set) when the close reports a failure, such as a deferred write
  // error on a network file system.
  bool close() noexcept;

private:
  int fd_ = -1;
};

// "Cannot open file \"<full path>\". <reason>" and "Cannot create file \"<full path>\". <reason>".
std::string OpenFailedMessage(const std::string& path, const std::string& reason);
std::string CreateFailedMessage(const std::string& path, const std::string& reason);
// Throw FileOpenError / FileCreateError with the message above; err is an errno value.
[[noreturn]] void ThrowOpenFailed(const std::string& path, int err);
[[noreturn]] void ThrowOpenFailed(const std::string& path, const std::string& reason);
[[noreturn]] void ThrowCreateFailed(const std::string& path, int err);
[[noreturn]] void ThrowCreateFailed(const std::string& path, const std::string& reason);
// Throws WriteError "Stream write error" with errno's reason.
[[noreturn]] void ThrowWriteFailed();

// Opens path for reading when it names a regular file; a symbolic link is followed as the kernel
// follows it for this user. Folders, pipes and devices are refused before any read ("Is a
// directory", "Not a regular file"), so a FIFO without a writer cannot stall the open. The file's
// status goes to *st when given. Throws FileOpenError naming path.
UniqueFd OpenRegularFile(const std::string& path, struct stat* st = nullptr);

// One read(), retried when a signal interrupts it: the byte count, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, void* buf, std::size_t n) noexcept;

// Reads fd to its end into buf, at most n bytes at a time; got(k) is called for every k bytes
// read and stops the reading by returning false. Returns false (errno set) on a read failure.
bool ReadChunks(int fd, char* buf, std::size_t n, const std::function<bool(std::size_t)>& got);

// Writes all n bytes, retrying after signals and short writes; false (errno set) on failure.
bool WriteAll(int fd, const void* data, std::size_t n) noexcept;

}  // namespace lp
