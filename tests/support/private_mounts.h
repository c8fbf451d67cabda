#pragma once
// Mounts for fault tests: made in this process's own mount namespace, so that they vanish with
// it whatever happens. Root only; the callers skip otherwise.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace lp::testing {

inline bool PrivateMounts() {
  static const bool ok = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

class MountGuard {
public:
  MountGuard() = default;
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;
  ~MountGuard() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Tmpfs(const std::string& dir, const std::string& options) {
    if (!PrivateMounts() || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return false;
    path_ = dir;
    return true;
  }
  // Mounts the file or folder from over to.
  bool Bind(const std::string& from, const std::string& to) {
    if (!PrivateMounts() || ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return false;
    path_ = to;
    return true;
  }
  bool ReadOnlyBind(const std::string& dir) {
    if (!PrivateMounts() || ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return false;
    path_ = dir;
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

private:
  std::string path_;
};

}  // namespace lp::testing
