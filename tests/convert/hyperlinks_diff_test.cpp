// Compares the link marking with a backtracking engine that runs the original patterns in a
// plain search loop, on many generated texts.
#include "convert/hyperlinks.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lp {
namespace {

// \w, \d and \s as the patterns mean them; PCRE2's own \s also takes VT.
std::string SpellOutClasses(std::string_view pattern) {
  std::string out;
  bool inSet = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[++i];
      const char* set = e == 'w' ? "0-9a-zA-Z_" : e == 'd' ? "0-9" : e == 's' ? " \\t\\n\\r\\f" : nullptr;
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
  explicit Backtracker(const char* pattern) {
    const std::string p = SpellOutClasses(pattern);
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.c_str()), p.size(), 0, &err, &offset, nullptr);
    data_ = code_ ? pcre2_match_data_create_from_pattern(code_, nullptr) : nullptr;
  }
  ~Backtracker() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Backtracker(const Backtracker&) = delete;
  Backtracker& operator=(const Backtracker&) = delete;

  bool ok() const { return code_ != nullptr; }

  // Searches from `start`; fills the groups (empty for one that took no part) and the match's span.
  bool Exec(std::string_view text, size_t start, std::vector<std::string_view>& groups, size_t& begin,
            size_t& end) {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data_, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    EXPECT_GT(rc, 0) << "pcre2_match failed: " << rc;
    if (rc <= 0) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    const uint32_t count = pcre2_get_ovector_count(data_);
    groups.assign(count, std::string_view());
    for (uint32_t g = 0; g < count && static_cast<int>(g) < rc; ++g)
      if (ov[2 * g] != PCRE2_UNSET) groups[g] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    begin = ov[0];
    end = ov[1];
    return true;
  }

private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

bool IsWww(std::string_view g) {
  if (g.size() != 4 || g[3] != '.') return false;
  for (int i = 0; i < 3; ++i)
    if ((g[i] | 0x20) != 'w') return false;
  return true;
}

std::string RefMarkUrls(std::string_view text, TUrlParts parts) {
  Backtracker re(kUrlPattern);
  EXPECT_TRUE(re.ok());
  std::string out;
  std::vector<std::string_view> g;
  size_t copy = 0, begin = 0, end = 0;
  while (copy <= text.size() && re.Exec(text, copy, g, begin, end)) {
    const bool www = IsWww(g[1]);
    const std::string protocol = www ? "http://" : std::string(g[1]);
    const std::string host = www ? std::string(g[1]) + std::string(g[3]) : std::string(g[3]);
    const std::string href = www ? "http://" + std::string(g[0]) : std::string(g[0]);
    std::string link;
    if (parts & upProtocol) link += protocol;
    if (parts & upHost) link += host;
    if (parts & upPort) link += g[5];
    if (parts & upPath) link += g[6];
    if (parts & upQuery) link += g[9];
    if (parts & upFragment) link += g[11];
    out += text.substr(copy, begin - copy);
    out += "<a href=\"" + href + "\">" + link + "</a>";
    copy = end;
  }
  out += text.substr(copy);
  return out;
}

std::string RefMarkEmails(std::string_view text) {
  Backtracker re(kEmailPattern);
  EXPECT_TRUE(re.ok());
  std::string out;
  std::vector<std::string_view> g;
  size_t copy = 0, begin = 0, end = 0;
  while (copy <= text.size() && re.Exec(text, copy, g, begin, end)) {
    out += text.substr(copy, begin - copy);
    out += "<a href=\"mailto:" + std::string(g[0]) + "\">" + std::string(g[0]) + "</a>";
    copy = end;
  }
  out += text.substr(copy);
  return out;
}

std::string Printable(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Texts made of the patterns' own pieces, so that addresses, near misses and the blanks and
// bytes the sets single out turn up often.
std::string Generate(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "www.", "WwW.", "wWw.", "w", "W", "http://", "HTTP://", "hTtP://", "ftp://", "FtP://", "https://", "http:/",
      "@", "@", ".", ".", ".", "/", "/", "\\", "?", "?", "=", "=", "&", "#", ":", ":", "%", "+", "-", "_",
      "0", "7", "12345", "a", "b", "x", "Z", "ex", "com", "h", "t", "p", "f", "a.b", "a=b", " ", " ", "\t",
      "www.a.b", "http://a.b", "x@a.b", "#www.", "#http://", "?a=b#", "/www.", ":12345",
      "\r", "\n", "\r\n", "\v", "\f", "\x80", "\xA0", "\xE9", "\xFF", std::string(1, '\0'),
  };
  const unsigned longText = rng() % 4 == 0;
  const size_t count = rng() % (longText ? 200 : 24);
  std::string s;
  for (size_t i = 0; i < count; ++i) s += pieces[rng() % pieces.size()];
  return s;
}

TEST(MarkingMatchesBacktracker, GeneratedTexts) {
  std::mt19937 rng(20240611);
  const TUrlParts single[] = {0, upProtocol, upHost, upPort, upPath, upFragment, upQuery};
  int failures = 0;
  for (int i = 0; i < 6000 && failures < 5; ++i) {
    const std::string text = Generate(rng);
    const TUrlParts other = i % 2 ? single[(i / 2) % 7] : rng() % 64;
    for (const TUrlParts parts : {TUrlParts(upHost | upPath), TUrlParts(63), other}) {
      const std::string got = MarkUrls(text, parts);
      const std::string want = RefMarkUrls(text, parts);
      if (got != want) {
        ++failures;
        ADD_FAILURE() << "MarkUrls, parts " << parts << "\n  input: " << Printable(text) << "\n  got:   "
                      << Printable(got) << "\n  want:  " << Printable(want);
      }
    }
    const std::string gotMail = MarkEmails(text);
    const std::string wantMail = RefMarkEmails(text);
    if (gotMail != wantMail) {
      ++failures;
      ADD_FAILURE() << "MarkEmails\n  input: " << Printable(text) << "\n  got:   " << Printable(gotMail)
                    << "\n  want:  " << Printable(wantMail);
    }
    const std::string both = MarkEmails(MarkUrls(text, upHost | upPath));
    const std::string wantBoth = RefMarkEmails(RefMarkUrls(text, upHost | upPath));
    if (both != wantBoth) {
      ++failures;
      ADD_FAILURE() << "both passes\n  input: " << Printable(text) << "\n  got:   " << Printable(both)
                    << "\n  want:  " << Printable(wantBoth);
    }
  }
}

TEST(MarkingMatchesBacktracker, SpelledOutPatternsKeepTheirStructure) {
  // Only the three classes change; everything else stays as written.
  EXPECT_EQ(SpellOutClasses(kEmailPattern), "[_a-zA-Z0-9\\-\\.]+@[_a-zA-Z0-9\\-]+(\\.[_a-zA-Z0-9\\-]+)+");
  const std::string url = SpellOutClasses(kUrlPattern);
  EXPECT_NE(url.find("(:[0-9][0-9]?[0-9]?[0-9]?[0-9]?)?"), std::string::npos) << url;
  EXPECT_NE(url.find("[^ \\t\\n\\r\\f=&]"), std::string::npos) << url;
}

}  // namespace
}  // namespace lp
