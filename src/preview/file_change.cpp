#include "preview/file_change.h"

namespace lp {

bool ChangedWhileRead(const struct stat& before, int fd, const std::string& path,
                      std::uint64_t readBytes) {
  struct stat now, named;
  if (::fstat(fd, &now) != 0 || ::stat(path.c_str(), &named) != 0) return true;
  return now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
         readBytes != static_cast<std::uint64_t>(before.st_size) || named.st_dev != before.st_dev ||
         named.st_ino != before.st_ino;
}

}  // namespace lp
