#include "convert/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

namespace lp {
namespace {

using enum TextEncoding;

struct Case {
  const char* name;
  std::string bytes;
  TextEncoding want;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// "Привет, мир! Сайт: www.example.ru" in both encodings.
const std::string kRussian1251 =
    "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xd1\xe0\xe9\xf2: www.example.ru";
const std::string kRussianUtf8 =
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80! "
    "\xd0\xa1\xd0\xb0\xd0\xb9\xd1\x82: www.example.ru";
const std::string kLong(100, 'a');  // past the block skip's width

const Case kCases[] = {
    {"empty", "", Windows1251},
    {"ASCII", "plain text\r\nwith lines\n", Windows1251},
    {"long ASCII", kLong + kLong, Windows1251},
    {"1251 Russian prose", kRussian1251 + "\r\n" + kRussian1251, Windows1251},
    {"1251 after long ASCII", kLong + kRussian1251, Windows1251},
    {"UTF-8 Russian", kRussianUtf8 + "\r\n" + kRussianUtf8, Utf8},
    {"UTF-8 after long ASCII", kLong + kRussianUtf8 + kLong, Utf8},
    {"UTF-8 with BOM", "\xef\xbb\xbf" + kRussianUtf8, Utf8},
    {"BOM alone", "\xef\xbb\xbf", Utf8},
    {"three and four byte forms", "\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf",
     Utf8},
    {"overlong two bytes", "a\xc0\xaf", Windows1251},
    {"overlong C1", "a\xc1\xbf", Windows1251},
    {"overlong three bytes", "a\xe0\x80\xaf", Windows1251},
    {"overlong four bytes", "a\xf0\x80\x80\xaf", Windows1251},
    {"surrogate", kRussianUtf8 + "\xed\xa0\x80", Windows1251},
    {"above U+10FFFF", kRussianUtf8 + "\xf4\x90\x80\x80", Windows1251},
    {"F5 lead", kRussianUtf8 + "\xf5\x80\x80\x80", Windows1251},
    {"stray continuation", kRussianUtf8 + "\x80", Windows1251},
    {"missing continuation", "\xd0 \xd1\x80", Windows1251},
    {"two-byte cut at the end", kRussianUtf8 + "\xd0", Windows1251},
    {"three-byte cut at the end", kRussianUtf8 + "\xe2\x82", Windows1251},
    {"four-byte cut at the end", kLong + kRussianUtf8 + "\xf0\x9f\x98", Windows1251},
    {"NUL before the first high byte", std::string("ascii\0", 6) + kRussianUtf8, Windows1251},
    {"NUL after a long ASCII run", kLong + std::string("\0", 1) + kRussianUtf8, Windows1251},
    {"NUL ends a valid text", kRussianUtf8 + std::string("\0\xff\xfe", 3), Utf8},
    {"NUL cuts a sequence", kRussianUtf8 + std::string("\xd0\0\x80", 3), Windows1251},
};

class DetectEncodingTest : public ::testing::TestWithParam<Case> {};

TEST_P(DetectEncodingTest, Decides) {
  EXPECT_EQ(DetectEncoding(GetParam().bytes), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, DetectEncodingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Every position of a bad byte, so that the block skip and the byte loop both meet it.
TEST(DetectEncoding, BadByteAnywhere) {
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string before(at, 'x'), after(40 - at, 'x');
    EXPECT_EQ(DetectEncoding(before + "\xd0" + after), Windows1251) << at;
    EXPECT_EQ(DetectEncoding(before + "\xd0\x9f" + after), Utf8) << at;
  }
}

// The rule written plainly, one character at a time.
TextEncoding Reference(std::string_view s) {
  s = s.substr(0, s.find('\0'));
  bool high = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    high = true;
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return Windows1251;
    std::uint32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return Windows1251;
      cp = cp << 6 | (b(i + k) & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Windows1251;
    i += n;
  }
  return high ? Utf8 : Windows1251;
}

// Random texts mostly of Cyrillic and ASCII, with now and then a piece that breaks the rule, so
// that the block-wise paths meet every kind of byte at every offset.
TEST(DetectEncoding, AgreesWithThePlainRule) {
  const std::string pieces[] = {"a",           " ",        "\r\n",         "\xd0\x9f",
                                "\xd1\x80",    "\xc2\xa0", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                "\xed\x9f\xbf"};
  const std::string breakers[] = {
      std::string("\0", 1), "\x80", "\xd0",     "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80",
      "\xf4\x90\x80\x80",   "\xff", "\xcf\xf0", "\xdf"};
  std::mt19937 rng(1);
  int utf8 = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 80);
    for (int k = 0; k < len; ++k)
      text += rng() % 200 == 0 ? breakers[rng() % std::size(breakers)]
                               : pieces[rng() % (rng() % 2 ? 2 : std::size(pieces))];
    const TextEncoding want = Reference(text);
    utf8 += want == Utf8;
    ASSERT_EQ(DetectEncoding(text), want) << ::testing::PrintToString(text);
  }
  EXPECT_GT(utf8, 1000);  // both verdicts are well exercised
  EXPECT_LT(utf8, 19000);
}

TEST(DetectEncoding, CharsetNames) {
  EXPECT_EQ(CharsetName(Utf8), "utf-8");
  EXPECT_EQ(CharsetName(Windows1251), "windows-1251");
}

}  // namespace
}  // namespace lp
