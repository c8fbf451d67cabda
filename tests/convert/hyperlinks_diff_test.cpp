// Compares the link marking with a backtracking engine that runs the original patterns in a
// plain search loop, on many generated texts.
#include "convert/hyperlinks.h"

#include <gtest/gtest.h>

#include "support/pcre_reference.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lp {
namespace {

using reference::Backtracker;
using reference::SpellOutClasses;

std::string RefMarkUrls(std::string_view text, TUrlParts parts) {
  static Backtracker re(kUrlPattern);
  auto out = reference::RefMarkUrls(re, text, parts);
  EXPECT_TRUE(out) << "the backtracking engine gave up";
  return out.value_or("");
}

std::string RefMarkEmails(std::string_view text) {
  static Backtracker re(kEmailPattern);
  auto out = reference::RefMarkEmails(re, text);
  EXPECT_TRUE(out) << "the backtracking engine gave up";
  return out.value_or("");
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
      "www.",   "WwW.",    "wWw.",     "w",
      "W",      "http://", "HTTP://",  "hTtP://",
      "ftp://", "FtP://",  "https://", "http:/",
      "@",      "@",       ".",        ".",
      ".",      "/",       "/",        "\\",
      "?",      "?",       "=",        "=",
      "&",      "#",       ":",        ":",
      "%",      "+",       "-",        "_",
      "0",      "7",       "12345",    "a",
      "b",      "x",       "Z",        "ex",
      "com",    "h",       "t",        "p",
      "f",      "a.b",     "a=b",      " ",
      " ",      "\t",      "www.a.b",  "http://a.b",
      "x@a.b",  "#www.",   "#http://", "?a=b#",
      "/www.",  ":12345",  "\r",       "\n",
      "\r\n",   "\v",      "\f",       "\x80",
      "\xA0",   "\xE9",    "\xFF",     std::string(1, '\0'),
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
        ADD_FAILURE() << "MarkUrls, parts " << parts << "\n  input: " << Printable(text)
                      << "\n  got:   " << Printable(got) << "\n  want:  " << Printable(want);
      }
      // The link text may hold the query, and with it an "@".
      const std::string links = MarkLinks(text, parts);
      const std::string wantLinks = RefMarkEmails(want);
      if (links != wantLinks) {
        ++failures;
        ADD_FAILURE() << "MarkLinks, parts " << parts << "\n  input: " << Printable(text)
                      << "\n  got:   " << Printable(links) << "\n  want:  " << Printable(wantLinks);
      }
    }
    const std::string gotMail = MarkEmails(text);
    const std::string wantMail = RefMarkEmails(text);
    if (gotMail != wantMail) {
      ++failures;
      ADD_FAILURE() << "MarkEmails\n  input: " << Printable(text)
                    << "\n  got:   " << Printable(gotMail) << "\n  want:  " << Printable(wantMail);
    }
    const std::string both = MarkEmails(MarkUrls(text, upHost | upPath));
    const std::string wantBoth = RefMarkEmails(RefMarkUrls(text, upHost | upPath));
    if (both != wantBoth) {
      ++failures;
      ADD_FAILURE() << "both passes\n  input: " << Printable(text)
                    << "\n  got:   " << Printable(both) << "\n  want:  " << Printable(wantBoth);
    }
  }
}

// A conversion marks its blocks apart, and cuts a long line before a space or tab. That is sound
// wherever the text is cut next to a blank (space, tab, CR, LF or FF: no address holds one).
TEST(MarkingMatchesBacktracker, TextCutNextToABlankMarksAsAWhole) {
  std::mt19937 rng(20261217);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
  int failures = 0;
  for (int i = 0; i < 4000 && failures < 5; ++i) {
    const std::string text = Generate(rng) + Generate(rng);
    std::vector<size_t> cuts;
    for (size_t k = 1; k < text.size(); ++k)
      if (blank(text[k - 1]) || blank(text[k])) cuts.push_back(k);
    if (cuts.empty()) continue;
    const size_t cut = cuts[rng() % cuts.size()];
    const TUrlParts parts = i % 2 ? TUrlParts(upHost | upPath) : rng() % 64;
    const std::string whole = MarkLinks(text, parts);
    const std::string apart = MarkLinks(std::string_view(text).substr(0, cut), parts) +
                              MarkLinks(std::string_view(text).substr(cut), parts);
    if (whole != apart) {
      ++failures;
      ADD_FAILURE() << "cut at " << cut << ", parts " << parts << "\n  input: " << Printable(text)
                    << "\n  whole: " << Printable(whole) << "\n  apart: " << Printable(apart);
    }
  }
}

// A long line with no blank is cut where LinkFreeCuts finds a place, at any step.
TEST(MarkingMatchesBacktracker, TextCutWhereNoAddressSpansMarksAsAWhole) {
  std::mt19937 rng(20261218);
  int failures = 0;
  for (int i = 0; i < 4000 && failures < 5; ++i) {
    const std::string text = Generate(rng) + Generate(rng) + Generate(rng);
    const size_t step = 1 + rng() % 12;
    const std::vector<size_t> cuts = LinkFreeCuts(text, step);
    const TUrlParts parts = i % 2 ? TUrlParts(upHost | upPath) : rng() % 64;
    std::string apart;
    size_t from = 0;
    for (const size_t cut : cuts) {
      ASSERT_GE(cut, from + step) << Printable(text);
      const unsigned char before = static_cast<unsigned char>(text[cut - 1]);
      ASSERT_TRUE(before > 0x20 || before == '\n') << "cut at " << cut << ": " << Printable(text);
      apart += MarkLinks(std::string_view(text).substr(from, cut - from), parts);
      from = cut;
    }
    if (!cuts.empty()) {
      ASSERT_GE(text.size(), cuts.back() + step) << Printable(text);
    }
    apart += MarkLinks(std::string_view(text).substr(from), parts);
    const std::string whole = MarkLinks(text, parts);
    if (whole != apart) {
      ++failures;
      ADD_FAILURE() << "step " << step << ", parts " << parts << "\n  input: " << Printable(text)
                    << "\n  whole: " << Printable(whole) << "\n  apart: " << Printable(apart);
    }
  }
}

TEST(MarkingMatchesBacktracker, SpelledOutPatternsKeepTheirStructure) {
  // Only the three classes change; everything else stays as written.
  EXPECT_EQ(SpellOutClasses(kEmailPattern),
            "[_a-zA-Z0-9\\-\\.]+@[_a-zA-Z0-9\\-]+(\\.[_a-zA-Z0-9\\-]+)+");
  const std::string url = SpellOutClasses(kUrlPattern);
  EXPECT_NE(url.find("(:[0-9][0-9]?[0-9]?[0-9]?[0-9]?)?"), std::string::npos) << url;
  EXPECT_NE(url.find("[^ \\t\\n\\r\\f=&]"), std::string::npos) << url;
}

}  // namespace
}  // namespace lp
