#include "convert/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "convert/errors.h"
#include "convert/paths.h"

namespace lp {
namespace {

[[noreturn]] void CreateFailed(const std::string& path, int err) {
  throw FileCreateError("Cannot create file \"" + ExpandFileName(path) + "\". " +
                        std::strerror(err));
}

std::string DirName(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Follows symbolic links so that the file they name is replaced, not the link.
std::string ResolveLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(p.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(n) == target.size())
      target.resize(target.size() * 2);
    if (n < 0) return p;
    target.resize(static_cast<std::size_t>(n));
    p = target[0] == '/' ? target : DirName(p) + "/" + target;
  }
  CreateFailed(path, ELOOP);
}

std::string TempSuffix() {
  static unsigned long counter = 0;
  unsigned long long x =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= (static_cast<unsigned long long>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  std::string s;
  for (int i = 0; i < 8; ++i, x /= 36) s += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
  return s;
}

void CloseQuietly(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Truncates target and has write() fill it in place, flushed to disk when sync is set.
void WriteInPlace(const std::string& path, const std::string& target,
                  const std::function<void(int fd)>& write, bool sync) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) CreateFailed(path, errno);
  try {
    write(fd);
    if (sync && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      throw WriteError("Stream write error");
  } catch (...) {
    CloseQuietly(fd);
    throw;
  }
  if (::close(fd) != 0 && errno != EINTR) throw WriteError("Stream write error");
}

}  // namespace

void ReplaceFile(const std::string& path, const std::function<void(int fd)>& write) {
  if (path.empty()) CreateFailed(path, ENOENT);
  const std::string target = ResolveLinks(path);

  struct stat st;
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) CreateFailed(path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or pipe cannot be swapped; it gets the bytes as they come.
      WriteInPlace(path, target, write, false);
      return;
    }
    // A file the user may not write stays protected, as when it is opened for writing.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) CreateFailed(path, errno);
    existed = true;
  } else if (errno != ENOENT) {
    CreateFailed(path, errno);
  }

  const std::string dir = DirName(target);
  std::string name =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  if (name.size() > 200) name.resize(200);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = dir + "/." + name + "." + TempSuffix() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && existed && (errno == EACCES || errno == EPERM)) {
      // A folder closed to new files may still hold a page its owner can write; it is
      // overwritten in place, as a plain save would, without the safety of the swap.
      WriteInPlace(path, target, write, true);
      return;
    }
    if (fd < 0 && (errno != EEXIST || attempt > 100)) CreateFailed(path, errno);
  }
  if (existed) ::fchmod(fd, st.st_mode & 07777);

  try {
    write(fd);
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      throw WriteError("Stream write error");
  } catch (...) {
    CloseQuietly(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0 && errno != EINTR) {
    ::unlink(temp.c_str());
    throw WriteError("Stream write error");
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    CreateFailed(path, err);
  }
}

}  // namespace lp
