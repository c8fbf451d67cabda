#include "convert/block_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/errors.h"
#include "convert/line_list.h"
#include "convert/posix_file.h"
#include "support/temp_dir.h"

namespace lp {
namespace {

using lp::testing::TempDir;
using lp::testing::WriteFile;

// Brackets every line: a rewrite that shows where each line began and ended.
void Bracket(std::string_view in, std::string& out, std::string& scratch) {
  scratch.clear();
  for (std::size_t at = 0, end; at < in.size(); at = end + 2) {
    end = in.find("\r\n", at);
    scratch.append("[").append(in, at, end - at).append("]\r\n");
  }
  out += scratch;
}

struct Result {
  std::string taken;        // the rewritten blocks, in the order taken
  std::string seen;         // the blocks as read
  std::vector<bool> whole;  // each block seen ends with a line break
  std::size_t lines = 0;
};

// Reads path through a stream of blocks of blockSize, taking them on another thread, as a run does.
Result Stream(const std::string& path, std::size_t blockSize) {
  BlockStream stream(Bracket, blockSize);
  Result r;
  std::thread taker([&] { stream.takeInOrder([&](std::string_view text) { r.taken += text; }); });
  const UniqueFd fd = OpenRegularFile(path);
  stream.read(fd.get(), [&](std::string_view block) {
    r.seen += block;
    r.whole.push_back(block.size() >= 2 && block.substr(block.size() - 2) == "\r\n");
  });
  stream.finishRewrites();
  taker.join();
  r.lines = stream.lines();
  return r;
}

std::string MixedBreaks(std::size_t lines) {
  static const char* const kBreaks[] = {"\n", "\r\n", "\r", "\n\r"};
  std::mt19937 rng(3);
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    s.append(rng() % 5, ' ').append(rng() % 4 == 0 ? "" : "word " + std::to_string(i));
    s += kBreaks[rng() % 4];
  }
  return s;
}

// Whatever the block size, the blocks are whole lines, in order, and the rewritten text is that of
// the whole text at once.
TEST(BlockStream, BlocksAreWholeLinesTakenInOrder) {
  const struct {
    const char* name;
    std::string text;
  } texts[] = {
      {"empty", ""},
      {"one line without a break", "a"},
      {"every kind of break", "a\r\nb\rc\nd\n\re\r\n\r\n"},
      {"the first NUL ends the text", std::string("x\ny\0z\n", 6)},
      {"a line longer than a block", "s\n" + std::string(5000, 'L') + "\nt\n"},
      {"many lines", MixedBreaks(3000)},
  };
  TempDir dir;
  for (const auto& t : texts) {
    LineList reference;
    reference.setText(t.text);
    std::string whole, scratch;
    Bracket(reference.text(), whole, scratch);
    WriteFile(dir / "in.txt", t.text);
    for (const std::size_t blockSize :
         {std::size_t{1}, std::size_t{7}, std::size_t{256}, BlockStream::kBlockSize}) {
      SCOPED_TRACE(std::string(t.name) + ", blocks of " + std::to_string(blockSize));
      const Result r = Stream(dir / "in.txt", blockSize);
      EXPECT_EQ(r.seen, reference.text());
      EXPECT_EQ(r.taken, whole);
      EXPECT_EQ(r.lines, reference.count());
      EXPECT_EQ(std::count(r.whole.begin(), r.whole.end(), false), 0);
    }
  }
}

// A failed rewrite stops the stream: the failure comes out where the rewriting is awaited, the
// taking ends, and reading still goes to the end, so that the lines are all counted.
TEST(BlockStream, FailureOrAbortStopsTheRestButNotTheCounting) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += i == 700 ? "bad\n" : "good line\n";
  WriteFile(dir / "in.txt", text);
  for (const bool byRewrite : {true, false}) {
    SCOPED_TRACE(byRewrite ? "a rewrite fails" : "the taker aborts");
    BlockStream stream(
        [byRewrite](std::string_view in, std::string& out, std::string& scratch) {
          if (byRewrite && in.find("bad") != std::string_view::npos)
            throw std::runtime_error("bad block");
          Bracket(in, out, scratch);
        },
        64);
    std::string takerSaw;
    std::thread taker([&] {
      try {
        std::size_t taken = 0;
        stream.takeInOrder([&](std::string_view) {
          if (!byRewrite && ++taken == 3) stream.abort();
        });
        takerSaw = "the end";
      } catch (const Error&) {
        takerSaw = "stopped";
      }
    });
    const UniqueFd fd = OpenRegularFile(dir / "in.txt");
    stream.read(fd.get(), [](std::string_view) {});
    EXPECT_EQ(stream.lines(), 2000u);
    if (byRewrite) {
      EXPECT_THROW(stream.finishRewrites(), std::runtime_error);
    } else {
      EXPECT_NO_THROW(stream.finishRewrites());
    }
    EXPECT_THROW(stream.rewrittenSize(), std::runtime_error);
    taker.join();
    EXPECT_EQ(takerSaw, "stopped");
  }
}

// With nothing taking while the text is read, reading must not wait for the taking.
TEST(BlockStream, UnboundReadingNeedsNoTaker) {
  TempDir dir;
  const std::string text = MixedBreaks(2000);
  WriteFile(dir / "in.txt", text);
  LineList reference;
  reference.setText(text);
  std::string whole, scratch;
  Bracket(reference.text(), whole, scratch);
  BlockStream stream(Bracket, 16);
  stream.unbound();
  const UniqueFd fd = OpenRegularFile(dir / "in.txt");
  stream.read(fd.get(), [](std::string_view) {});
  EXPECT_EQ(stream.rewrittenSize(), whole.size());
  std::string taken;
  stream.takeInOrder([&](std::string_view t) { taken += t; });
  EXPECT_EQ(taken, whole);
}

TEST(BlockStream, ReadFailureIsAStreamReadError) {
  TempDir dir;
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder);
  BlockStream stream(Bracket);
  try {
    stream.read(folder.get(), [](std::string_view) {});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

}  // namespace
}  // namespace lp
