/*
 * Builds the expected output for link marking. SpellOutClasses rewrites the \w, \d and \s
 * shorthands into explicit ASCII sets. Backtracker compiles the rewritten pattern once with PCRE2
 * and runs one search at a time from a given offset. RefMarkUrls and RefMarkEmails repeat those
 * searches along a text, copying the unmatched gaps and wrapping each match in an anchor. If the
 * engine abandons any search, the whole result is nullopt, so a caller can skip that input instead
 * of comparing against a partial output.
 */
#pragma once
// The link marking done the slow, obvious way: the original patterns run by a backtracking
// engine (PCRE2) in a plain search loop. \w, \d and \s are spelled out as the patterns mean them.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/hyperlinks.h"

namespace lp::reference {

// For example, "\w+" becomes "[0-9a-zA-Z_]+", and inside a set "[\d.]" becomes "[0-9.]" without
// extra brackets. Other escapes are copied as a pair, so an escaped "]" does not end a set, and a
// lone trailing backslash is copied as it is.
inline std::string SpellOutClasses(std::string_view pattern) {
  std::string out;
  bool inSet = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[++i];
      const char* set = e == 'w'   ? "0-9a-zA-Z_"
                        : e == 'd' ? "0-9"
                        : e == 's' ? " \\t\\n\\r\\f"
                                   : nullptr;
      if (!set) {
        out += c;
        out += e;
      } else if (inSet) {
        out += set;
      } else {
        out += std::string("[") + set + "]";
      }
      continue;
    }
    if (c == '[') inSet = true;
    if (c == ']') inSet = false;
    out += c;
  }
  return out;
}

class Backtracker {
public:
  // Compiles with no options and traps if the rewritten pattern fails to compile; the match data
  // is sized from the pattern's capture groups.
  explicit Backtracker(const char* pattern) {
    const std::string p = SpellOutClasses(pattern);
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.c_str()), p.size(), 0, &err, &offset, nullptr);
    if (!code_) __builtin_trap();
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Backtracker() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Backtracker(const Backtracker&) = delete;
  Backtracker& operator=(const Backtracker&) = delete;

  // 1 match, 0 none, -1 the engine gave up (a limit): the caller then has no reference.
  int Exec(std::string_view text, size_t start, std::vector<std::string_view>& groups,
           size_t& begin, size_t& end) {
    // The whole text is passed with a start offset, so assertions can still see the characters
    // before start. NOMATCH gives 0; any other negative code, or 0 (an ovector too small), gives
    // -1.
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                               0, data_, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    if (rc <= 0) return -1;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    const uint32_t count = pcre2_get_ovector_count(data_);
    // Every group slot exists, and unset or unreported groups are empty views, so callers index
    // fixed group numbers without checks.
    groups.assign(count, std::string_view());
    for (uint32_t g = 0; g < count && static_cast<int>(g) < rc; ++g)
      if (ov[2 * g] != PCRE2_UNSET) groups[g] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    begin = ov[0];
    end = ov[1];
    return 1;
  }

private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

inline bool IsWww(std::string_view g) {
  if (g.size() != 4 || g[3] != '.') return false;
  for (int i = 0; i < 3; ++i)
    if ((g[i] | 0x20) != 'w') return false;
  return true;
}

inline std::optional<std::string> RefMarkUrls(Backtracker& re, std::string_view text,
                                              lp::TUrlParts parts) {
  std::string out;
  std::vector<std::string_view> g;
  size_t copy = 0, begin = 0, end = 0;
  for (;;) {
    const int rc = re.Exec(text, copy, g, begin, end);
    if (rc < 0) return std::nullopt;
    if (rc == 0) break;
    const bool www = IsWww(g[1]);
    std::string link;
    if (parts & lp::upProtocol) link += www ? std::string("http://") : std::string(g[1]);
    if (parts & lp::upHost) {
      if (www) link += g[1];
      link += g[3];
    }
    if (parts & lp::upPort) link += g[5];
    if (parts & lp::upPath) link += g[6];
    if (parts & lp::upQuery) link += g[9];
    if (parts & lp::upFragment) link += g[11];
    // The text between the previous match and this one is copied unchanged.
    out += text.substr(copy, begin - copy);
    out += "<a href=\"";
    if (www) out += "http://";
    out += g[0];
    out += "\">" + link + "</a>";
    copy = end;  // neither pattern matches the empty text
  }
  out += text.substr(copy);
  return out;
}

// Runs the same search loop as RefMarkUrls, but each match becomes a mailto: link whose visible
// text is the match itself.
inline std::optional<std::string> RefMarkEmails(Backtracker& re, std::string_view text) {
  std::string out;
  std::vector<std::string_view> g;
  size_t copy = 0, begin = 0, end = 0;
  for (;;) {
    const int rc = re.Exec(text, copy, g, begin, end);
    if (rc < 0) return std::nullopt;
    if (rc == 0) break;
    out += text.substr(copy, begin - copy);
    out += "<a href=\"mailto:" + std::string(g[0]) + "\">" + std::string(g[0]) + "</a>";
    copy = end;
  }
  out += text.substr(copy);
  return out;
}

}  // namespace lp::reference
