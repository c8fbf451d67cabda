#pragma once
// Whether a file changed while it was read: a rewrite in place shows in its size or modification
// time, a replacement in the file now found under its name.
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace lp {

// The file open as fd, read to its end in readBytes bytes, is no longer the file whose status was
// `before`: its size or modification time changed, readBytes is not the size it had, or path now
// names another file, or none.
bool ChangedWhileRead(const struct stat& before, int fd, const std::string& path,
                      std::uint64_t readBytes);

}  // namespace lp
