#pragma once
// Path helpers. Paths are byte strings in the file system's encoding; "/" is the only delimiter.
#include <string>
#include <string_view>

namespace lp {

// Removes every byte <= 0x20 from both ends (0xA0 stays).
std::string Trim(std::string_view s);

// Replaces the extension (from the last "." after the last "/") by ext, or appends ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// The folder part of a path ("." when it has none, "/" for the root) and the name after the last
// "/".
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// True when the path names an existing entry that is not a folder.
bool FileExists(const std::string& path);

// The path made absolute against the working directory, for messages.
std::string ExpandFileName(const std::string& path);

// For a symbolic link, the file it leads to in the end (absolute, links resolved); otherwise, or
// when that cannot be found, empty.
std::string LinkTarget(const std::string& path);

}  // namespace lp
