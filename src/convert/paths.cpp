/*
 * Trims, renames and splits paths as plain strings, and answers three questions from the file
 * system: FileExists and LinkTarget through stat calls, and ExpandFileName, which reads the
 * working directory only for relative paths and then tidies the result by text alone. None of the
 * helpers keeps state, so they can be called in any order.
 */
#include "convert/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <vector>

namespace lp {

std::string Trim(std::string_view s) {
  // Casting to unsigned char makes every control byte and space blank while 0xA0 (160) stays, so "
  // \tab\n" becomes "ab".
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t slash = path.rfind('/');
  const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  std::string out;
  // A dot before the last slash belongs to a folder: for "a.d/b" the dot is at 1 and from is 4, so
  // ".txt" is appended, giving "a.d/b.txt".
  if (dot != std::string_view::npos && dot >= from)
    out.assign(path.substr(0, dot));
  else
    out.assign(path);
  out.append(ext);
  return out;
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/", and "a/b" gives "a".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ExpandFileName(const std::string& path) {
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    std::vector<char> buf(4096);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer grows from 4096 to
    // 8192 and onward; any other failure returns the relative path unchanged.
    while (!::getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE) return path;
      buf.resize(buf.size() * 2);
    }
    full = buf.data();
    full += '/';
    full += path;
  }
  // Lexical clean-up only: the name is for messages, the file may not exist.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to drop is ignored, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty()) out.push_back('/');
  // A trailing slash is kept, so "/x/y/" stays "/x/y/", but the root is never written as "//".
  if (full.size() > 1 && full.back() == '/' && out != "/") out += '/';
  return out;
}

std::string LinkTarget(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so only a symbolic link goes on to realpath.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string target(real);
  std::free(real);
  return target;
}

}  // namespace lp
