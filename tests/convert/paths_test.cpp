/*
 * Checks the path and string helpers Trim, ChangeFileExt, FileExists and ExpandFileName, each
 * against a table of inputs and expected results.
 */
#include "convert/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace lp {
namespace {

using lp::testing::TempDir;
using lp::testing::WriteFile;

// An input and expected output pair, shared by the Trim, ChangeFileExt and ExpandFileName tables.
struct TrimCase {
  std::string in, out;
};

TEST(Trim, RemovesControlAndSpaceFromBothEnds) {
  // Space, NUL and the table's control bytes are cut from both ends, while 0x7F, 0xA0, 0xC0 and
  // 0xFF stay.
  const TrimCase cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\x01\x1f ", ""},
      {"  a b  ", "a b"},
      {"\ta\t", "a"},
      {"\xa0"
       "a\xa0",
       "\xa0"
       "a\xa0"},  // the no-break space stays
      {"\x7f", "\x7f"},
      {"\xc0\xff", "\xc0\xff"},
      {std::string(" \0a\0 ", 5), "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(ChangeFileExt, OnlyTheLastComponentsLastDotCounts) {
  // Only the text after the last dot of the last component is replaced. With no dot, the extension
  // is appended; ".profile" is taken as all extension, and a trailing slash leaves an empty last
  // component.
  const TrimCase cases[] = {
      {"/home/u/notes.txt", "/home/u/notes.htm"},
      {"/home/u/my.dir/notes", "/home/u/my.dir/notes.htm"},
      {"", ".htm"},
      {"notes.", "notes.htm"},
      {"notes.txt.bak", "notes.txt.htm"},
      {"/t/page.htm", "/t/page.htm"},
      {"a\\b.c\\d", "a\\b.htm"},  // backslash is an ordinary character here
      {"c:notes", "c:notes.htm"},
      {"/home/u/.profile", "/home/u/.htm"},
      {"dir.d/", "dir.d/.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangeFileExt(c.in, ".htm"), c.out) << c.in;
}

TEST(FileExists, TrueForAnyEntryButAFolder) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  ::mkdir((dir / "folder").c_str(), 0700);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  EXPECT_EQ(::symlink((dir / "folder").c_str(), (dir / "link-to-folder").c_str()), 0);
  EXPECT_EQ(::symlink((dir / "file").c_str(), (dir / "link-to-file").c_str()), 0);
  EXPECT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {dir / "file", true},
      {dir / "fifo", true},
      {dir / "link-to-file", true},
      {dir / "folder", false},
      {dir / "link-to-folder", false},
      {dir / "missing", false},
      {dir / "dangling", false},
      {"", false},
      {dir / "file/inside", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST(ExpandFileName, MakesAbsoluteAndTidies) {
  TempDir dir;
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The working directory is read back after the change, so the expected paths use the name the
  // system reports.
  const std::string here = std::filesystem::current_path();
  // Relative paths are resolved against the working directory. Repeated slashes and "." and ".."
  // steps are removed, "/.." stays "/", and a trailing slash is kept.
  const TrimCase cases[] = {
      {"a.txt", here + "/a.txt"},  {"./x/../a.txt", here + "/a.txt"},
      {"/abs//p/./q", "/abs/p/q"}, {"/..", "/"},
      {"/a/b/", "/a/b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.in), c.out) << c.in;
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace lp
