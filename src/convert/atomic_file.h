#pragma once
// Replacing a file so that a failed write never costs the old content.
#include <functional>
#include <string>

namespace lp {

// Has write() fill a new file and puts it in place of path only when every byte is on disk.
// A regular destination is replaced by a temporary file from its own folder (its permission bits
// kept; a symbolic link keeps pointing at the replaced file); a device or pipe is written directly,
// and so is a writable file in a folder where no new file may be made (there a failed write
// leaves it cut short).
// write() throws WriteError on failure. Throws FileCreateError when the file cannot be made, naming
// path. On any other failure the temporary file is removed and the old destination stays as it was.
void ReplaceFile(const std::string& path, const std::function<void(int fd)>& write);

}  // namespace lp
