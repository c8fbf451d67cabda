#pragma once
// The plain cutting rule, byte by byte, that tests and fuzz targets hold the line code to.
#include <string>
#include <string_view>
#include <vector>

namespace lp::model {

// Up to CR, LF or the end; then one CR and one LF are skipped; the first NUL ends the text.
inline std::vector<std::string> RefCut(std::string_view t) {
  const size_t nul = t.find('\0');
  if (nul != std::string_view::npos) t = t.substr(0, nul);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < t.size()) {
    size_t e = p;
    while (e < t.size() && t[e] != '\r' && t[e] != '\n') ++e;
    lines.emplace_back(t.substr(p, e - p));
    p = e;
    if (p < t.size() && t[p] == '\r') ++p;
    if (p < t.size() && t[p] == '\n') ++p;
  }
  return lines;
}

inline std::string RefJoin(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The text as a conversion reads it: cut at its first NUL, every line ended by CR LF.
inline std::string JoinedLines(std::string_view t) {
  return RefJoin(RefCut(t));
}

}  // namespace lp::model
