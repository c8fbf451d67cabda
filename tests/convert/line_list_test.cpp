/*
 * Checks LineList against ReferenceCut, a plain byte-by-byte form of the same cutting rule. A
 * break is an optional CR followed by an optional LF, and a NUL ends the text. Text reaches the
 * list through a string_view, a moved string or a file read in kReadChunk pieces. It is read back
 * through get(), text() and saveToFile, which join every line with CR LF. Further tests check that
 * block rewrites, edits and replaceLines keep a plain vector model equal to the list, and that bad
 * indexes, lines holding breaks and unopenable files are refused.
 */
#include "convert/line_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "support/temp_dir.h"

namespace lp {
namespace {

using Lines = std::vector<std::string>;
using lp::testing::ReadFile;
using lp::testing::TempDir;
using lp::testing::WriteFile;

// Reads the list only through count() and get(), so every comparison goes through the public
// getters.
Lines LinesOf(const LineList& list) {
  Lines out;
  for (std::size_t i = 0; i < list.count(); ++i) out.emplace_back(list.get(i));
  return out;
}

// Every line gets a CR LF, the last one too, and an empty list gives "". This is the form text()
// and saveToFile are expected to produce.
std::string Joined(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The cutting rule written the plain way, byte by byte.
Lines ReferenceCut(const std::string& text) {
  Lines out;
  std::size_t p = 0;
  // A NUL stops the scan outright, so "a\0b\r\nc" gives only {"a"}.
  while (p < text.size() && text[p] != '\0') {
    const std::size_t start = p;
    while (p < text.size() && text[p] != '\0' && text[p] != '\r' && text[p] != '\n') ++p;
    // The line is pushed before its break is consumed, so a text ending in a break has no trailing
    // empty line: "a\r\n" gives {"a"}, while "\r\n" alone gives {""}.
    out.push_back(text.substr(start, p - start));
    // The CR is tested before the LF, so "\n\r" counts as two breaks. In "a\r\r\nb" the first CR
    // ends "a", and the CR LF that follows ends an empty line.
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
  return out;
}

struct CutCase {
  const char* name;
  std::string text;
  Lines lines;
};

const std::string kLong(40, 'x');

// Each row's expected lines are first checked against ReferenceCut, so a row that disagrees with
// the rule fails before LineList is tried.
const CutCase kCutCases[] = {
    {"empty", "", {}},
    {"one line without break", "a", {"a"}},
    {"final CR LF adds no line", "a\r\n", {"a"}},
    {"CR LF", "a\r\nb", {"a", "b"}},
    {"lone CR", "a\rb", {"a", "b"}},
    {"lone LF", "a\nb", {"a", "b"}},
    {"LF CR ends two lines", "a\n\rb", {"a", "", "b"}},
    {"blank line between", "a\r\n\r\nb", {"a", "", "b"}},
    {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
    {"only a break", "\r\n", {""}},
    {"only a CR", "\r", {""}},
    {"two LF", "\n\n", {"", ""}},
    {"NUL ends the text", std::string("a\0b\r\nc", 6), {"a"}},
    {"NUL first", std::string("\0abc", 4), {}},
    {"NUL after a break", std::string("a\r\n\0b", 5), {"a"}},
    {"other control bytes stay", "x\x0b\x0c\t y\xa0", {"x\x0b\x0c\t y\xa0"}},
    {"long lines mixed breaks",
     kLong + "\n" + kLong + "\r" + kLong + "\r\n" + kLong,
     {kLong, kLong, kLong, kLong}},
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, EveryWayInCutsAlike) {
  const CutCase& c = GetParam();
  ASSERT_EQ(ReferenceCut(c.text), c.lines);  // the table agrees with the rule

  LineList viewed;
  viewed.setText(std::string_view(c.text));
  EXPECT_EQ(LinesOf(viewed), c.lines);
  // The CR LF joins come from the list alone: breaks of the input such as a lone CR, or bytes
  // after a NUL, never show in text().
  EXPECT_EQ(viewed.text(), Joined(c.lines));

  LineList moved;
  moved.setText(std::string(c.text));
  EXPECT_EQ(LinesOf(moved), c.lines);
  EXPECT_EQ(moved.text(), Joined(c.lines));

  TempDir dir;
  WriteFile(dir / "src.txt", c.text);
  LineList loaded;
  loaded.loadFromFile(dir / "src.txt");
  EXPECT_EQ(LinesOf(loaded), c.lines);
  EXPECT_EQ(loaded.text(), Joined(c.lines));
}

// Test names must be alphanumeric or underscore, so "final CR LF adds no line" becomes
// "final_CR_LF_adds_no_line".
INSTANTIATE_TEST_SUITE_P(Table, CutTest, ::testing::ValuesIn(kCutCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(LineListCut, RandomTextsMatchThePlainRule) {
  // A fixed seed makes every failing round reproducible from the printed round number.
  std::mt19937 rng(12345);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', ' ', '\0'};
  for (int round = 0; round < 3000; ++round) {
    // Long texts too, so that lines past the 64th and breaks across 64-byte blocks are met.
    const std::size_t len = rng() % (round % 10 == 0 ? 3000 : 120);
    std::string text;
    // About one byte in 50 is a NUL. The rest are picked by rng() % 7, which reaches only the
    // first seven alphabet entries; CR and LF appear twice among them, so breaks are frequent.
    for (std::size_t i = 0; i < len; ++i) text += (rng() % 50 == 0) ? '\0' : alphabet[rng() % 7];
    const Lines want = ReferenceCut(text);
    LineList a, b;
    a.setText(std::string_view(text));
    b.setText(std::string(text));
    ASSERT_EQ(LinesOf(a), want) << "round " << round;
    ASSERT_EQ(LinesOf(b), want) << "round " << round;
    ASSERT_EQ(b.text(), Joined(want)) << "round " << round;
    // Walks from the last line to the first, so get() is also exercised out of order.
    for (std::size_t i = want.size(); i-- > 0;) ASSERT_EQ(a.get(i), want[i]) << "round " << round;
  }
}

// Files are read and cut in chunks: breaks, a CR LF split between two chunks and a NUL placed
// around the chunk borders cut as in one piece.
TEST(LineListCut, LoadCutsAcrossReadChunks) {
  constexpr std::size_t kChunk = LineList::kReadChunk;
  struct Case {
    const char* name;
    std::size_t at;  // where `bytes` go
    std::string bytes;
  };
  // At kChunk - 1 the first of `bytes` lands on the last offset of the first chunk and the next
  // one on the first offset of the second chunk.
  const Case cases[] = {
      {"CR LF split", kChunk - 1, "\r\n"},
      {"CR LF CR split", kChunk - 1, "\r\n\r"},
      {"CR ends a chunk, text goes on", kChunk - 1, "\rb"},
      {"CR ends a chunk, LF CR next", kChunk - 1, "\r\n\r\n"},
      {"LF CR split", kChunk - 1, "\n\r"},
      {"LF opens a chunk", kChunk, "\n"},
      {"lone CR opens a chunk", kChunk, "\rx"},
      {"NUL opens a chunk", kChunk, std::string("\0x\r\n", 4)},
      {"NUL after a split CR", kChunk - 1, std::string("\r\0\n", 3)},
      {"NUL in a later chunk", 2 * kChunk + 5, std::string("a\0\r\n", 4)},
      {"file ends in a CR at a chunk border", 2 * kChunk + 99, "\r"},
  };
  // The generator is shared across the cases, so each case gets a different text.
  std::mt19937 rng(5);
  TempDir dir;
  for (const Case& c : cases) {
    // Short lines in various breaks, with some long ones past the 32-byte copy steps.
    std::string text;
    while (text.size() < 2 * kChunk + 100) {
      const char* breaks[] = {"\n", "\r\n", "\r", "\n\r"};
      // One line in eight is 100 to 299 bytes long; the others are 0 to 49. Each line is one
      // letter repeated.
      text += std::string(rng() % 8 == 0 ? 100 + rng() % 200 : rng() % 50, char('a' + rng() % 26));
      text += breaks[rng() % 4];
    }
    // Cuts the text to exactly 2 * kChunk + 100 bytes, so the case at 2 * kChunk + 99 puts a CR on
    // the very last byte.
    text.resize(2 * kChunk + 100);
    // Replaces exactly as many bytes as it writes, so the size stays fixed and every offset in the
    // table keeps its meaning.
    text.replace(c.at, c.bytes.size(), c.bytes);
    WriteFile(dir / "src.txt", text);
    LineList loaded;
    loaded.loadFromFile(dir / "src.txt");
    const Lines want = ReferenceCut(text);
    // EXPECT rather than ASSERT, so a wrong count still lets the text comparison run and show the
    // difference.
    EXPECT_EQ(loaded.count(), want.size()) << c.name;
    ASSERT_EQ(loaded.text(), Joined(want)) << c.name;
    for (std::size_t i = want.size(); i-- > 0;)
      ASSERT_EQ(loaded.get(i), want[i]) << c.name << " line " << i;
  }
}

// A loaded file is held in blocks of whole lines; small blocks here, so that a few kilobytes
// make many. Every way of reading and rewriting the list sees the lines of the plain rule.
TEST(LineListBlocks, BlocksHoldWholeLinesAndRewriteAsOne) {
  std::mt19937 rng(77);
  TempDir dir;
  const char* breaks[] = {"\n", "\r\n", "\r", "\n\r"};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const std::size_t size = rng() % 6000;
    while (text.size() < size) {
      // Blank lines of spaces and tabs, and now and then a line longer than a block.
      const std::size_t len = rng() % 10 == 0 ? 300 : rng() % 12;
      text += std::string(len, rng() % 4 == 0 ? ' ' : char('a' + rng() % 26));
      text += breaks[rng() % 4];
    }
    // Half the texts end without a final break, so the last line has none.
    if (rng() % 2) text += "tail";
    WriteFile(dir / "src.txt", text);
    const Lines want = ReferenceCut(text);

    // Built with 64, which makes the blocks small, so a few kilobytes of text fill many of them.
    LineList list(64);
    list.loadFromFile(dir / "src.txt");
    ASSERT_EQ(list.count(), want.size()) << "round " << round;

    // A rewrite that keeps the lines: upper case.
    list.rewriteBlocks([](std::string_view in, std::string& out) {
      for (char c : in) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    Lines model = want;
    for (std::string& l : model)
      for (char& c : l)
        if (c >= 'a' && c <= 'z') c -= 32;
    ASSERT_EQ(list.count(), model.size());

    // Blank lines, decided on all cores.
    list.replaceLinesWhere("<P>", [](std::string_view line) {
      return line.find_first_not_of(" ") == std::string_view::npos;
    });
    for (std::string& l : model)
      if (l.find_first_not_of(' ') == std::string::npos) l = "<P>";
    list.insert(0, "top");
    list.add("end");
    model.insert(model.begin(), "top");
    model.push_back("end");
    list.saveToFile(dir / "out.htm");
    // The saved file and the list are both checked against the one model, so saving must leave the
    // list unchanged.
    ASSERT_EQ(ReadFile(dir / "out.htm"), Joined(model)) << "round " << round;
    ASSERT_EQ(LinesOf(list), model) << "round " << round;

    // A rewrite that adds and removes line breaks: the list is cut again.
    list.rewriteBlocks([](std::string_view in, std::string& out) {
      for (char c : in) {
        if (c == 'E') out += "\n";
        if (c != '\r') out += c;
      }
    });
    // The model applies the same byte transform to the joined text and cuts it with ReferenceCut.
    std::string joined = Joined(model), cut;
    for (char c : joined) {
      if (c == 'E') cut += "\n";
      if (c != '\r') cut += c;
    }
    ASSERT_EQ(LinesOf(list), ReferenceCut(cut)) << "round " << round;
  }
}

TEST(LineListBlocks, AFailedRewriteLeavesTheListEmpty) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile(dir / "src.txt", text);
  LineList list(64);
  list.loadFromFile(dir / "src.txt");
  EXPECT_THROW(list.rewriteBlocks([](std::string_view in, std::string& out) {
    if (in.find("line 150") != std::string_view::npos) throw std::bad_alloc();
    out += in;
  }),
               std::bad_alloc);
  // After the throw, both the count and the joined text show the list emptied, not left partly
  // rewritten.
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.text(), "");
}

// A text handed over whole is checked in one pass when it already is lines followed by CR LF;
// one flaw anywhere sends it through the full cut.
TEST(LineListCut, JoinedTextsAndNearMisses) {
  std::string joined;
  for (int i = 0; i < 300; ++i) joined += std::string(i % 5 == 0 ? 0 : 1 + i % 70, 'x') + "\r\n";
  struct Flaw {
    const char* name;
    std::size_t at;
    std::string bytes;
  };
  const std::size_t n = joined.size();
  // Each flaw inserts bytes into the joined text, possibly inside a run of x's. "none" inserts
  // nothing, so the text stays exactly joined. "CR at the very end" adds one empty last line.
  const Flaw flaws[] = {
      {"none", 0, ""},
      {"lone LF", n / 2, "\n"},
      {"lone CR", n / 3, "\r"},
      {"LF CR", n / 4, "\n\r"},
      {"NUL", n / 5, std::string(1, '\0')},
      {"NUL in the last block", n - 3, std::string(1, '\0')},
      {"CR at the very end", n, "\r"},
      {"no final break", n, "tail"},
      {"CR LF across blocks", 63, "\r\n"},
  };
  for (const Flaw& f : flaws) {
    std::string text = joined;
    text.insert(f.at, f.bytes);
    LineList list;
    // The text is moved in whole, the path that checks for the already-joined form before cutting.
    list.setText(std::string(text));
    const Lines want = ReferenceCut(text);
    EXPECT_EQ(list.count(), want.size()) << f.name;
    ASSERT_EQ(list.text(), Joined(want)) << f.name;
    for (std::size_t i = want.size(); i-- > 0;)
      ASSERT_EQ(list.get(i), want[i]) << f.name << " line " << i;
  }
}

// Edits checked against a plain vector, across the buffer's line index (more than 64 lines)
// and the lines kept beside it.
TEST(LineListEdit, RandomEditsMatchAVector) {
  std::mt19937 rng(777);
  for (int round = 0; round < 40; ++round) {
    Lines model;
    std::string text;
    const std::size_t n = rng() % 300;
    for (std::size_t i = 0; i < n; ++i) {
      // About a quarter of the lines are empty; the others are up to 19 copies of a letter chosen
      // by the line's index.
      model.push_back(rng() % 4 == 0 ? std::string() : std::string(rng() % 20, char('a' + i % 26)));
      text += model.back() + (rng() % 2 ? "\n" : "\r\n");
    }
    LineList list;
    list.setText(text);
    for (int op = 0; op < 400; ++op) {
      // Up to five copies of one capital letter, and possibly empty, so empty lines are also
      // written by the edits.
      const std::string s(rng() % 6, char('A' + op % 26));
      switch (rng() % 6) {
        case 0:
        case 1:
          if (!model.empty()) {
            const std::size_t i = rng() % model.size();
            model[i] = s;
            list.put(i, s);
          }
          break;
        case 2: {
          // The index may equal the size, so inserting at the end is exercised too.
          const std::size_t i = rng() % (model.size() + 1);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), s);
          list.insert(i, s);
          break;
        }
        case 3:
          model.push_back(s);
          list.add(s);
          break;
        case 4:
          if (!model.empty()) {
            const std::size_t i = rng() % model.size();
            ASSERT_EQ(list.get(i), model[i]) << "round " << round << " op " << op;
          }
          break;
        case 5:
          if (rng() % 8 == 0) {
            ASSERT_EQ(list.text(), Joined(model));
          }
          break;
      }
      // The count is compared after every operation, not only at the end of the round.
      ASSERT_EQ(list.count(), model.size());
    }
    EXPECT_EQ(LinesOf(list), model);
    EXPECT_EQ(list.text(), Joined(model));
  }
}

TEST(LineListEdit, ReplaceLinesVisitsEachLineOnceInOrder) {
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const std::size_t n = rng() % 400;
    for (std::size_t i = 0; i < n; ++i)
      text += std::string(rng() % 3 == 0 ? 0 : rng() % 30, char('a' + i % 26)) +
              (rng() % 2 ? "\n" : "\r\n");
    LineList list;
    list.setText(text);
    Lines model = ReferenceCut(text);
    if (round % 3 == 0 && !model.empty()) {  // edits kept beside the buffer are folded in first
      list.put(0, "edited");
      model[0] = "edited";
      list.add("last");
      model.push_back("last");
    }
    std::size_t next = 0;
    // Odd rounds replace with "<P>" and even rounds with an empty string, so a replacement can
    // itself be an empty line.
    const std::string with = round % 2 ? "<P>" : "";
    list.replaceLines(with, [&](std::size_t i, std::string_view line) {
      // The callback must see the indexes 0, 1, 2 and so on in order, each paired with the model's
      // current line.
      EXPECT_EQ(i, next++);
      EXPECT_EQ(line, model[i]);
      // Replaces the empty lines and every line whose index is a multiple of 7, updating the model
      // inside the callback.
      const bool replace = line.empty() || i % 7 == 0;
      if (replace) model[i] = with;
      return replace;
    });
    // The count of calls must equal the line count, one call per line.
    ASSERT_EQ(next, model.size());
    for (std::size_t i = model.size(); i-- > 0;)
      ASSERT_EQ(list.get(i), model[i]) << "round " << round;
    ASSERT_EQ(list.text(), Joined(model));
  }
}

TEST(LineListEdit, ReplaceLinesLeavesTheListAsItWasWhenStopped) {
  LineList list;
  list.setText("a\n\nb\n\n");
  EXPECT_THROW(list.replaceLines("<P>",
                                 [](std::size_t i, std::string_view) -> bool {
                                   if (i == 3) throw std::runtime_error("stop");
                                   return true;
                                 }),
               std::runtime_error);
  // No "<P>" appears in the result, so the choices made before the throw are not applied.
  EXPECT_EQ(list.text(), "a\r\n\r\nb\r\n\r\n");
  // A replacement containing an LF is refused with invalid_argument.
  EXPECT_THROW(list.replaceLines("x\ny", [](std::size_t, std::string_view) { return true; }),
               std::invalid_argument);
}

TEST(LineListEdit, BadIndexOrLineIsRefused) {
  LineList list;
  list.setText("a\nb\n");
  // With two lines, index 2 is past the end for get() and put(), while insert() accepts indexes up
  // to the count.
  EXPECT_THROW(list.get(2), std::out_of_range);
  EXPECT_THROW(list.put(2, "x"), std::out_of_range);
  EXPECT_THROW(list.insert(3, "x"), std::out_of_range);
  EXPECT_THROW(list.put(0, "x\ry"), std::invalid_argument);
  EXPECT_THROW(list.add("x\n"), std::invalid_argument);
  list.insert(2, "c");  // at count: appends
  EXPECT_EQ(list.text(), "a\r\nb\r\nc\r\n");
}

// Each argument is read from the very list it changes. The expected lines are "second line", then
// "second line" inserted at 1, then "sec" from the 3-byte substring.
TEST(LineListEdit, PutWithALineOfTheListItself) {
  LineList list;
  list.setText("first\nsecond line\n");
  list.put(0, list.get(1));
  list.put(1, list.get(0).substr(0, 3));
  list.insert(1, list.get(0));
  EXPECT_EQ(list.text(), "second line\r\nsecond line\r\nsec\r\n");
}

TEST(LineListFile, SaveWritesTheJoinedTextWithEdits) {
  TempDir dir;
  // Enough replaced lines that the pieces do not fit one batch of the writer.
  std::string text;
  // Even i gives "line i"; odd i gives an empty line, so 2500 lines are replaced below.
  for (int i = 0; i < 5000; ++i) text += (i % 2 ? "\n" : "line " + std::to_string(i) + "\n");
  LineList list;
  list.setText(text);
  Lines model = LinesOf(list);
  for (std::size_t i = 0; i < list.count(); ++i)
    if (model[i].empty()) list.put(i, model[i] = "<P>");
  list.insert(0, "top");
  list.add("bottom");
  model.insert(model.begin(), "top");
  model.push_back("bottom");
  list.saveToFile(dir / "out.htm");
  EXPECT_EQ(ReadFile(dir / "out.htm"), Joined(model));
  EXPECT_EQ(list.text(), Joined(model));
}

struct OpenFailure {
  const char* name;
  // Builds the path inside the given folder, or elsewhere as the device case does.
  std::string (*make)(const TempDir&);  // returns the path to load
  const char* reason;
};

const OpenFailure kOpenFailures[] = {
    {"missing", [](const TempDir& d) { return d / "nope.txt"; }, "No such file or directory"},
    {"folder", [](const TempDir& d) { return d.path(); }, "Is a directory"},
    {"fifo",
     [](const TempDir& d) {
       ::mkfifo((d / "pipe").c_str(), 0600);
       return d / "pipe";
     },
     "Not a regular file"},
    {"device", [](const TempDir&) { return std::string("/dev/zero"); }, "Not a regular file"},
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, FailsWithTheFullPathAndReason) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  LineList list;
  // The list holds text before the failing load; only the error message is checked.
  list.setText("kept\n");
  try {
    list.loadFromFile(path);
    FAIL() << "no failure";
  } catch (const FileOpenError& e) {
    // The expected message is "Cannot open file \"<path>\". <reason>".
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". " + GetParam().reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineListFile, RelativePathIsNamedInFull) {
  TempDir dir;
  // The working directory is saved so it can be restored after the relative load.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  LineList list;
  try {
    // "sub" does not exist, yet the message must name the path in full and tidied, as
    // dir/missing.txt.
    list.loadFromFile("./sub/../missing.txt");
    ADD_FAILURE() << "no failure";
  } catch (const FileOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + dir / "missing.txt" + "\". No such file or directory");
  }
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace lp
