// leafpress-convert through its built program: options, standard input and output, messages.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/private_mounts.h"
#include "support/temp_dir.h"
#include "version.h"

namespace {

using lp::testing::MountGuard;
using lp::testing::ReadFile;
using lp::testing::RunningAsRoot;
using lp::testing::TempDir;
using lp::testing::WriteFile;

struct Result {
  int code = -1;
  std::string out, err;
};

// The ordinary user that cases needing one run as under root, which permission bits do not
// stop; an id no account on a test machine uses.
constexpr uid_t kUser = 60001;

// How one run's standard streams are set up. Table rows fill it in order, as {input, stdoutPath,
// ordinaryUser}: {kSource, ""} pipes kSource in and captures the output, and {std::nullopt,
// "/dev/full"} reads /dev/null and writes to that device.
struct Io {
  std::optional<std::string> input;  // fed through a pipe; unset: /dev/null (not a terminal)
  std::string stdoutPath;            // where standard output goes; empty: captured
  bool ordinaryUser = false;         // run as kUser when the tests run as root
};

// Forks, and in the child prepares everything before execv of LP_CLI. The exit codes 125, 126 and
// 127 mark a child that failed its setup (user change, chdir, exec), so they never mix with the
// program's own 0, 1 or 2. Returns the child's pid to the parent, or fork's -1.
pid_t Spawn(const TempDir& dir, const std::vector<std::string>& args, int in, int out, int err,
            bool ordinaryUser, const std::string& tmpdir = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
    // Groups go first, then the gid, then the uid, because once setuid drops root the process may
    // no longer change its groups or gid.
    if (ordinaryUser && RunningAsRoot() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0))
      ::_exit(125);
    ::signal(SIGPIPE, SIG_DFL);
    // The program runs inside the test folder, so every relative name in a case (notes.txt,
    // old.htm, small/big.htm) resolves there.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close_range(3, ~0U, 0);  // a pipe's write end left open here would never let it end
    // argv[0] is the program's own path and the case's arguments follow; execv wants a null-ended
    // array of char*, hence the const_cast on strings it only reads.
    std::vector<char*> argv{const_cast<char*>(LP_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LP_CLI, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Turns a wait status into the shell's convention: a normal exit gives its code, and death by a
// signal gives 128 plus its number, which is what the pipe-closing test compares against 128 +
// SIGPIPE.
int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// tmpdir: TMPDIR for the program; empty, as the tests have it.
Result RunCli(const TempDir& dir, const std::vector<std::string>& args, const Io& io = {},
              const std::string& tmpdir = {}) {
  // Standard output goes to a scratch file in the folder unless io.stdoutPath names a target such
  // as /dev/full; in that case nothing is read back into out.
  const std::string outPath = io.stdoutPath.empty() ? dir / ".stdout" : io.stdoutPath;
  const std::string errPath = dir / ".stderr";
  int pipeFds[2] = {-1, -1};
  int in = -1;
  // With input, the pipe's read end becomes standard input. Otherwise it is /dev/null, which is
  // not a terminal, so the program never stops to ask about overwriting.
  if (io.input) {
    // A failed pipe returns a default Result, whose code of -1 matches no case.
    if (::pipe(pipeFds) != 0) return {};
    in = pipeFds[0];
  } else {
    in = ::open("/dev/null", O_RDONLY);
  }
  // Truncated, so output from the previous run in the same folder cannot leak into this one.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The parent closes its copies right after the spawn, since the child has its own from dup2;
  // only the pipe's write end stays open here until the input has been sent.
  const pid_t pid = Spawn(dir, args, in, out, err, io.ordinaryUser, tmpdir);
  ::close(in);
  ::close(out);
  ::close(err);
  // The input is written only after the spawn. A pipe buffers a limited amount, so writing a long
  // text before anyone reads would block for good.
  if (io.input) {
    ::signal(SIGPIPE, SIG_IGN);  // the program may stop reading early
    // write may take only part of the rest, so the loop goes on until all is sent. It stops on an
    // error, such as the program having closed its end, which SIG_IGN turns into a failed write
    // instead of a killed test.
    for (std::size_t done = 0; done < io.input->size();) {
      const ssize_t n = ::write(pipeFds[1], io.input->data() + done, io.input->size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(pipeFds[1]);
  }
  Result r;
  // The wait comes after the write end is closed; otherwise a program that reads to the end of
  // input would never see it, and waitpid would hang.
  r.code = Wait(pid);
  if (io.stdoutPath.empty()) r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  // Both scratch names are removed, so pagesMade checks and folder listings afterwards see only
  // what the program made.
  std::filesystem::remove(dir / ".stdout");
  std::filesystem::remove(errPath);
  return r;
}

// The source every table case converts: an address and a web name in two paragraphs. kPage is
// exactly the page expected from it with the default charset, with CRLF line ends, a windows-1251
// declaration, both names as links and the blank line as <P>.
const std::string kSource = "Mail ann@example.org\n\nor see www.example.com.\n";
const std::string kPage =
    "<html>\r\n<head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
    "</head>\r\n<body>\r\n<!-- VESK SOFT  - LEAFPRESS -->\r\n"
    "Mail <a href=\"mailto:ann@example.org\">ann@example.org</a>\r\n<P>\r\n"
    "or see <a href=\"http://www.example.com\">www.example.com</a>.\r\n"
    "</body>\r\n</html>\r\n";
// The same page with only the charset declaration swapped. kSource is all ASCII, so
// --charset=utf-8 changes nothing else.
const std::string kUtf8Page = [] {
  std::string p = kPage;
  const std::string from = "charset=windows-1251";
  return p.replace(p.find(from), from.size(), "charset=utf-8");
}();
// The expected messages show it as the four characters \x1b, never as the raw byte.
const std::string kEsc = "e\x1b[31m";  // a name that would turn the terminal red

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One table row. Rows that omit setUp leave it nullptr, and Runs then uses only the shared
// starting files.
struct Case {
  const char* name;
  std::vector<std::string> args;
  Io io;
  int code;
  std::string err;                     // exactly; "{dir}" stands for the test's folder
  std::string out;                     // exactly
  std::vector<std::string> pagesMade;  // files that must hold kPage afterwards
  // Runs after the shared files are written and before ownership is handed to kUser, so files made
  // here change hands too.
  std::function<void(const TempDir&)> setUp = nullptr;
};
// Failures and the test list name a case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Expected after the message of every usage error (exit code 2).
const std::string kTry = "Try 'leafpress-convert --help' for more information.\n";

// Every row starts in a folder holding notes.txt, more.txt, old.htm ("precious") and an empty
// folder/. Exit codes used: 0 all converted, 1 some source or page failed, 2 a usage error found
// before anything is converted.
const Case kCases[] = {
    {"stdin to stdout", {}, {kSource, ""}, 0, "", kPage, {}},
    {"dash to stdout", {"-"}, {kSource, ""}, 0, "", kPage, {}},
    {"dash to a file", {"-o", "p.htm", "-"}, {kSource, ""}, 0, "", "", {"p.htm"}},
    {"file to dash", {"-o", "-", "notes.txt"}, {}, 0, "", kPage, {}},
    {"pipe named as source",
     {"/dev/stdin"},
     {kSource, ""},
     1,
     "leafpress-convert: /dev/stdin: Not a regular file\n",
     "",
     {}},
    {"-o /dev/stdout into a file", {"-o", "/dev/stdout", "notes.txt"}, {}, 0, "", kPage, {}},
    {"beside the source", {"notes.txt"}, {}, 0, "", "", {"notes.htm"}},
    {"verbose", {"-v", "notes.txt"}, {}, 0, "notes.txt -> notes.htm\n", "", {"notes.htm"}},
    {"verbose from stdin",
     {"--verbose"},
     {kSource, ""},
     0,
     "(standard input) -> (standard output)\n",
     kPage,
     {}},
    {"clustered -fo", {"-fo", "old.htm", "notes.txt"}, {}, 0, "", "", {"old.htm"}},
    {"--output=", {"--output=new.htm", "notes.txt"}, {}, 0, "", "", {"new.htm"}},
    {"--forc abbreviated", {"--forc", "notes.txt", "-o", "old.htm"}, {}, 0, "", "", {"old.htm"}},
    {"charset given", {"--charset=utf-8", "-o", "-", "notes.txt"}, {}, 0, "", kUtf8Page, {}},
    {"/dev/full",
     {"-o", "/dev/full", "notes.txt"},
     {},
     1,
     "leafpress-convert: /dev/full: No space left on device\n",
     "",
     {}},
    {"stdout is /dev/full",
     {"-o", "-", "notes.txt"},
     {std::nullopt, "/dev/full"},
     1,
     "leafpress-convert: (standard output): No space left on device\n",
     "",
     {}},
    {"missing file",
     {"missing.txt"},
     {},
     1,
     "leafpress-convert: missing.txt: No such file or directory\n",
     "",
     {}},
    {"folder", {"folder"}, {}, 1, "leafpress-convert: folder: Is a directory\n", "", {}},
    {"name used as given",
     {" notes.txt"},
     {},
     1,
     "leafpress-convert:  notes.txt: No such file or directory\n",
     "",
     {}},
    {"ESC in a name",
     {kEsc + ".txt"},
     {},
     1,
     "leafpress-convert: e\\x1b[31m.txt: No such file or directory\n",
     "",
     {}},
    {"ESC in a converted name",
     {"-v", "-o", kEsc + ".htm", "notes.txt"},
     {},
     0,
     "notes.txt -> e\\x1b[31m.htm\n",
     "",
     {kEsc + ".htm"}},
    {"page exists, no terminal to ask",
     {"-o", "old.htm", "notes.txt"},
     {},
     1,
     "leafpress-convert: old.htm: File exists (not overwritten without --force when standard "
     "input is not a terminal)\n",
     "",
     {}},
    {"page folder",
     {"-o", "folder", "notes.txt"},
     {},
     1,
     "leafpress-convert: folder: Is a directory\n",
     "",
     {}},
    {"several files, one failing",
     {"notes.txt", "missing.txt", "more.txt"},
     {},
     1,
     "leafpress-convert: missing.txt: No such file or directory\n",
     "",
     {"notes.htm", "more.htm"}},
    {"quiet failure", {"-q", "missing.txt"}, {}, 1, "", "", {}},
    {"unknown option",
     {"--bogus", "notes.txt"},
     {},
     2,
     "leafpress-convert: unrecognized option '--bogus'\n" + kTry,
     "",
     {}},
    {"unknown short option",
     {"-x", "notes.txt"},
     {},
     2,
     "leafpress-convert: invalid option -- 'x'\n" + kTry,
     "",
     {}},
    {"-o without a name",
     {"notes.txt", "-o"},
     {},
     2,
     "leafpress-convert: option requires an argument -- 'o'\n" + kTry,
     "",
     {}},
    {"bad charset",
     {"--charset=koi8-r", "notes.txt"},
     {},
     2,
     "leafpress-convert: invalid charset 'koi8-r' (auto, windows-1251 or utf-8)\n" + kTry,
     "",
     {}},
    {"bad jobs",
     {"-j", "0", "notes.txt"},
     {},
     2,
     "leafpress-convert: invalid number of jobs '0'\n" + kTry,
     "",
     {}},
    {"-o with two sources",
     {"-o", "x.htm", "notes.txt", "more.txt"},
     {},
     2,
     "leafpress-convert: --output takes one SOURCE only\n" + kTry,
     "",
     {}},
    {"-o twice",
     {"-o", "x", "-o", "y", "notes.txt"},
     {},
     2,
     "leafpress-convert: only one --output may be given\n" + kTry,
     "",
     {}},
    {"stdin twice",
     {"-", "-"},
     {kSource, ""},
     2,
     "leafpress-convert: standard input ('-') can be read only once\n" + kTry,
     "",
     {}},
    {"list of names from stdin, NUL-ended",
     {"-0", "--files-from=-"},
     {std::string("notes.txt\0more.txt\0", 19), ""},
     0,
     "",
     "",
     {"notes.htm", "more.htm"}},
    {"list in a file, a line each, the last unended",
     {"--files-from=list", "-j1"},
     {},
     0,
     "",
     "",
     {"notes.htm", "more.htm"},
     [](const TempDir& d) { WriteFile(d / "list", "notes.txt\n\nmore.txt"); }},
    {"NUL-ended names hold line breaks, spaces and '-'",
     {"--null", "--files-from", "list", "-j2"},
     {},
     0,
     "",
     "",
     {"two\nlines.htm", " -.htm", "-.htm"},
     [](const TempDir& d) {
       // Built with + '\0' because a literal would end at its first NUL. The names hold a line
       // break, a leading space, and "-", which as a list entry must name a file, not standard
       // input.
       WriteFile(d / "list", std::string("two\nlines.txt") + '\0' + " -.txt" + '\0' + "-" + '\0');
       // Each listed source is written, so all three convert and their pages can be compared with
       // kPage.
       for (const char* n : {"two\nlines.txt", " -.txt", "-"}) WriteFile(d / n, kSource);
     }},
    {"list beside named sources",
     {"--files-from=-", "notes.txt"},
     {"more.txt\n", ""},
     0,
     "",
     "",
     {"notes.htm", "more.htm"}},
    {"list names a missing file",
     {"--files-from=-"},
     {"missing.txt\nnotes.txt\n", ""},
     1,
     "leafpress-convert: missing.txt: No such file or directory\n",
     "",
     {"notes.htm"}},
    {"empty list", {"-0", "--files-from=-"}, {"", ""}, 0, "", "", {}},
    {"missing list",
     {"--files-from=nolist", "notes.txt"},
     {},
     1,
     "leafpress-convert: nolist: No such file or directory\n",
     "",
     {}},
    {"list from stdin, the page exists",
     {"--files-from=-", "-o", "old.htm"},
     {"notes.txt\n", ""},
     1,
     "leafpress-convert: old.htm: File exists (not overwritten without --force when standard "
     "input is not a terminal)\n",
     "",
     {}},
    {"list and -o with two sources",
     {"-o", "x.htm", "--files-from=-"},
     {"notes.txt\nmore.txt\n", ""},
     2,
     "leafpress-convert: --output takes one SOURCE only\n" + kTry,
     "",
     {}},
    {"list from stdin and '-'",
     {"--files-from=-", "-"},
     {"notes.txt\n", ""},
     2,
     "leafpress-convert: standard input ('-') can be read only once\n" + kTry,
     "",
     {}},
    {"C1 control and invalid UTF-8 in a name",
     {"c\x9b\x9d\xc2\x85\xd0\x9f\xff.txt"},
     {},
     1,
     "leafpress-convert: c\\x9b\\x9d\\xc2\\x85\xd0\x9f\\xff.txt: No such file or directory\n",
     "",
     {}},
    {"unreadable file",
     {"secret.txt"},
     {std::nullopt, "", true},
     1,
     "leafpress-convert: secret.txt: Permission denied\n",
     "",
     {},
     [](const TempDir& d) {
       // Mode 0 stops the ordinary user from reading; the row runs as kUser, because under root
       // permission bits would not refuse.
       WriteFile(d / "secret.txt", kSource);
       ::chmod((d / "secret.txt").c_str(), 0);
     }},
};

// Parameterized over Case; every row of kCases becomes one Runs test.
class CliTable : public ::testing::TestWithParam<Case> {};

TEST_P(CliTable, Runs) {
  const Case& c = GetParam();
  TempDir dir;
  WriteFile(dir / "notes.txt", kSource);
  WriteFile(dir / "more.txt", kSource);
  // old.htm's contents let failed cases prove that an existing page was left untouched.
  WriteFile(dir / "old.htm", "precious");
  ::mkdir((dir / "folder").c_str(), 0700);
  if (c.setUp) c.setUp(dir);
  // Without root, the files already belong to the user running the tests, so ownership is changed
  // only under root. lchown changes the entry itself and does not follow links.
  if (c.io.ordinaryUser && RunningAsRoot()) {
    // The user's own folder, as it would be.
    ::lchown(dir.path().c_str(), kUser, kUser);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      ::lchown(e.path().c_str(), kUser, kUser);
  }
  const Result r = RunCli(dir, c.args, c.io);
  std::string wantErr = c.err;
  // Only the first "{dir}" is replaced; the 5 is its length.
  if (auto p = wantErr.find("{dir}"); p != std::string::npos) wantErr.replace(p, 5, dir.path());
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.err, wantErr);
  // When standard output went to a named target, nothing was captured to compare.
  if (c.io.stdoutPath.empty()) {
    EXPECT_EQ(r.out, c.out);
  }
  // The streamed page name identifies which of several pages differed.
  for (const auto& page : c.pagesMade) EXPECT_EQ(ReadFile(dir / page), kPage) << page;
  // Any failing run must leave old.htm as it was and must not make x.htm, which the -o x.htm rows
  // name but refuse before writing.
  if (c.code != 0) {
    EXPECT_EQ(ReadFile(dir / "old.htm"), "precious");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.htm"));
  }
}

// Test names may hold only letters, digits and '_', so every other character becomes '_'; for
// example "--output=" becomes "__output_".
INSTANTIATE_TEST_SUITE_P(Table, CliTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// --help must give the usage line and name every option, and --version its exact two lines.
TEST(Cli, HelpAndVersion) {
  TempDir dir;
  Result r = RunCli(dir, {"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.out, "Usage: leafpress-convert [OPTION]... [SOURCE]..."));
  for (const char* option : {"--force", "--output=FILE", "--quiet", "--verbose", "--jobs=N",
                             "--charset=auto|windows-1251|utf-8", "--help", "--version"})
    EXPECT_TRUE(Has(r.out, option)) << option;
  r = RunCli(dir, {"--version"});
  EXPECT_EQ(r.code, 0);
  // lp::kVersion comes from version.h, so a new version needs no change here.
  EXPECT_EQ(r.out,
            std::string("leafpress-convert (LeafPress) ") + lp::kVersion + "\nLicence: MIT\n");
}

// Texts whose pages through standard input and output must equal those written to files.
TEST(Cli, StandardStreamsGiveTheFilesPages) {
  // Edge texts: empty, mixed CR and LF line ends, an embedded NUL (hence the explicit length of
  // 12), two runs of non-ASCII bytes, and texts long enough for many reads.
  const std::string texts[] = {
      "",
      kSource,
      "a\r\n\r\nb",
      "a\n\rb\rc",
      std::string("before\0after", 12),
      "\xef\xbb\xbf\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 www.example.ru\n",
      "\xcf\xf0\xe8\xe2\xe5\xf2 www.example.ru\n",
      std::string(300000, 'x') + "\n\n" + std::string(300000, 'y'),
      // Through a pipe, the longest text of one pass, and one byte more.
      std::string((512u << 10) - 1, 'z') + "\n",
      std::string((512u << 10) - 1, 'z') + "\n\n",
  };
  // The page made from a file is the reference; each of the four stream combinations below must
  // give it byte for byte.
  for (const std::string& text : texts) {
    TempDir dir;
    WriteFile(dir / "t.txt", text);
    ASSERT_EQ(RunCli(dir, {"t.txt"}).code, 0);
    const std::string page = ReadFile(dir / "t.htm");
    // In order: standard input to standard output, a file to "-o -", "-" to standard output, and a
    // file to /dev/stdout.
    EXPECT_EQ(RunCli(dir, {}, {text, ""}).out, page);
    EXPECT_EQ(RunCli(dir, {"-o", "-", "t.txt"}).out, page);
    EXPECT_EQ(RunCli(dir, {"-"}, {text, ""}).out, page);
    EXPECT_EQ(RunCli(dir, {"-o", "/dev/stdout", "t.txt"}).out, page);
  }
}

// The names an inotify watch saw made, but for ThreadSanitizer's own file in TMPDIR.
std::string NamesMade(int watch) {
  // inotify records are read in place through a cast, so the buffer is aligned for them; 8192
  // bytes hold several records per read.
  alignas(inotify_event) char buf[8192];
  std::string names;
  // The watch is non-blocking, so once the queue is empty read returns -1 and the loop ends
  // instead of waiting.
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // A record with len 0 has no name. The name is NUL-padded within len, so the conversion
      // stops at its real end.
      const std::string name = e->len ? e->name : "";
      // rfind with position 0 tests for the "tsan." prefix only.
      if (name.rfind("tsan.", 0) != 0) names += name + " ";
      // Each record is its fixed header plus len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

// A page whose head must come first while the encoding is still open keeps all but a few blocks
// of its text in a file of TMPDIR that no one sees: not in the folder at any moment, and gone
// after. The texts are several blocks long, so that most of each goes through that file.
TEST(Cli, UndecidedPipeSpillsUnseenAndWritesTheFilesPage) {
  // Grows the text to at least 3 MiB (3u << 20 = 3145728 bytes). Every ninth line, where k % 9 is
  // 0, is empty, which splits the text into paragraphs.
  std::string ascii;
  for (int k = 0; ascii.size() < (3u << 20); ++k)
    ascii += k % 9 ? "line " + std::to_string(k) + " see www.example.org/p?q=" + std::to_string(k) +
                         " or ann@example.org\n"
                   : std::string("\n");
  // Two short lines of non-ASCII bytes, which the cases below use as their names say.
  const std::string utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\n", cp1251 = "\xcf\xf0\xe8\n";
  // The cases move the non-ASCII bytes around: none, only at the very end, at the start, and two
  // kinds far apart.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain ASCII", ascii},
      {"UTF-8 decided by the last line", ascii + utf8},
      {"windows-1251 at the start", cp1251 + ascii},
      {"windows-1251 after UTF-8", utf8 + ascii + cp1251 + ascii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::mkdir((dir / "tmp").c_str(), 0700);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "tmp").c_str(), IN_CREATE | IN_MOVED_TO), 0);
    WriteFile(dir / "t.txt", c.text);
    ASSERT_EQ(RunCli(dir, {"t.txt"}).code, 0);
    const std::string page = ReadFile(dir / "t.htm");
    // Standard output is open for writing only: the head cannot be left for last.
    const Result toStdout = RunCli(dir, {}, {c.text, ""}, dir / "tmp");
    EXPECT_EQ(toStdout.code, 0);
    // Compared with EXPECT_TRUE, so a failure does not print megabytes of page.
    EXPECT_TRUE(toStdout.out == page);
    // Empty means no name ever appeared in the folder, not even for a moment.
    EXPECT_EQ(NamesMade(watch), "");
    ::close(watch);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  }
}

// A spill that fails is the page's failure: no page, not a page without its text.
TEST(Cli, FailedSpillIsTheErrorNotAWrongPage) {
  // At least 3 MiB, so a spill to TMPDIR is needed.
  std::string text;
  while (text.size() < (3u << 20)) text += "a line of plain text with www.example.com in it\n";
  TempDir dir;
  // An ordinary file given as TMPDIR, to draw "Not a directory".
  WriteFile(dir / "file", "");
  const struct {
    const char* name;
    std::string tmpdir;
    std::string reason;
  } cases[] = {
      {"no such folder", dir / "gone", "No such file or directory"},
      {"not a folder", dir / "file", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text goes through "-", so the output is standard output. The message must name the
    // TMPDIR given and the reason, and no page bytes may appear.
    const Result r = RunCli(dir, {"-"}, {text, ""}, c.tmpdir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "leafpress-convert: (standard output): temporary file in " + c.tmpdir + ": " +
                         c.reason + "\n");
  }
  ::mkdir((dir / "small").c_str(), 0700);
  MountGuard mount;
  // Tmpfs reports failure when the mount cannot be made, as without root, and the rest is then
  // skipped.
  if (!mount.Tmpfs(dir / "small", "size=64k"))
    GTEST_SKIP() << "needs root to mount a small file system";
  // A 64k file system is far smaller than the 3 MiB spill, so writing to it runs out of space.
  const Result full = RunCli(dir, {"-"}, {text, ""}, dir / "small");
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(full.err, "leafpress-convert: (standard output): temporary file in " + dir / "small" +
                          ": No space left on device\n");
  // The failed spill must leave nothing behind on the small file system.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "small"));
}

TEST(Cli, ReaderClosingThePipeEndsQuietly) {
  TempDir dir;
  std::string big;
  while (big.size() < (8u << 20)) big += "a line of text with www.example.com in it\n";
  WriteFile(dir / "big.txt", big);
  int outPipe[2];
  ASSERT_EQ(::pipe(outPipe), 0);
  const int in = ::open("/dev/null", O_RDONLY);
  const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(dir, {"-o", "-", "big.txt"}, in, outPipe[1], err, false);
  ::close(in);
  ::close(err);
  ::close(outPipe[1]);
  char first[100];
  // One read proves output has started. Closing the read end then makes the program's next write
  // raise SIGPIPE.
  EXPECT_GT(::read(outPipe[0], first, sizeof first), 0);
  ::close(outPipe[0]);
  // Spawn restored the default SIGPIPE, so the program is expected to die of it, and it must print
  // no message.
  EXPECT_EQ(Wait(pid), 128 + SIGPIPE);
  EXPECT_EQ(ReadFile(dir / "err"), "");
}

TEST(Cli, ParallelJobsWriteTheSamePages) {
  TempDir dir;
  std::vector<std::string> names;
  // File i has 2000 * (i + 1) loop steps, so sizes differ and four jobs finish out of order.
  for (int i = 0; i < 12; ++i) {
    std::string text;
    // Steps where k % 7 is nonzero carry a web name; the others add a blank line, ending a
    // paragraph.
    for (int k = 0; k < 2000 * (i + 1); ++k)
      text += "line " + std::to_string(k) + (k % 7 ? " see www.example.org/" : "\n\n") +
              std::to_string(i) + "\n";
    names.push_back("f" + std::to_string(i) + ".txt");
    WriteFile(dir / names.back(), text);
  }
  // A missing source makes both runs exit 1 with a message, and the two messages must agree.
  names.push_back("missing.txt");
  std::vector<std::string> args = {"-j", "1"};
  args.insert(args.end(), names.begin(), names.end());
  const Result one = RunCli(dir, args);
  EXPECT_EQ(one.code, 1);
  std::vector<std::string> pages;
  for (int i = 0; i < 12; ++i) pages.push_back(ReadFile(dir / ("f" + std::to_string(i) + ".htm")));
  // args[1] is the jobs count, "1", which becomes "4". The "-f" put in front lets the second run
  // overwrite the pages the first one made instead of refusing them.
  args[1] = "4";
  args.insert(args.begin(), "-f");
  const Result four = RunCli(dir, args);
  EXPECT_EQ(four.code, 1);
  // With four jobs, the messages on standard error must match the single job's run exactly.
  EXPECT_EQ(four.err, one.err);
  for (int i = 0; i < 12; ++i) {
    // Guards against two empty reads comparing equal.
    EXPECT_FALSE(pages[i].empty());
    EXPECT_EQ(ReadFile(dir / ("f" + std::to_string(i) + ".htm")), pages[i]) << i;
  }
}

// The most threads the program ran at once for args, held to one processor.
std::size_t MostThreadsOnOneCpu(const TempDir& dir, const std::vector<std::string>& args) {
  // Returns 0 if the affinity cannot be read or set, or if the run does not exit with 0, which the
  // caller's check for at least 1 catches.
  cpu_set_t all, one;
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return 0;
  CPU_ZERO(&one);
  // Takes the lowest-numbered processor the test may use.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  if (::sched_setaffinity(0, sizeof one, &one) != 0) return 0;  // the child inherits it
  const int null = ::open("/dev/null", O_RDWR);
  const pid_t pid = Spawn(dir, args, null, null, null, false);
  ::close(null);
  ::sched_setaffinity(0, sizeof all, &all);
  std::size_t most = 0;
  int status = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // Polls until the child exits. Each entry of /proc/<pid>/task is one thread, and the largest
  // count seen is kept. Polling can miss a thread that lives only briefly.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::error_code ec;
    std::size_t n = 0;
    // An error, such as the task folder vanishing as the child exits, ends that count early.
    for (auto it = std::filesystem::directory_iterator(tasks, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    most = std::max(most, n);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? most : 0;
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
// Set by clang's __has_feature check here, or by GCC's macros below.
#define LP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LP_SANITIZED 1
#endif

// However many jobs are asked for, a batch runs on no more threads than the processors it may
// use, plus one.
TEST(Cli, JobsShareThePoolOfTheProcessorsAllowed) {
#if defined(LP_SANITIZED)
  GTEST_SKIP() << "a sanitizer's run time starts threads of its own";
#endif
  TempDir dir;
  // Eight jobs are asked for, but with one processor allowed at most 1 + 1 = 2 threads may run.
  std::vector<std::string> args = {"-q", "-j", "8"};
  std::string text;
  // 400 files of 600 lines each keep the batch running long enough to sample.
  for (int k = 0; k < 600; ++k) text += "line " + std::to_string(k) + " see www.example.org/\n";
  for (int i = 0; i < 400; ++i) {
    args.push_back("f" + std::to_string(i) + ".txt");
    WriteFile(dir / args.back(), text);
  }
  const std::size_t most = MostThreadsOnOneCpu(dir, args);
  EXPECT_GE(most, 1u);
  EXPECT_LE(most, 2u);
  // The last source's page exists, so the batch finished.
  EXPECT_TRUE(std::filesystem::exists(dir / "f399.htm"));
}

TEST(Cli, FullDiskNamesThePage) {
  TempDir dir;
  ::mkdir((dir / "small").c_str(), 0700);
  MountGuard mount;
  if (!mount.Tmpfs(dir / "small", "size=64k"))
    GTEST_SKIP() << "needs root to mount a small file system";
  std::string text;
  while (text.size() < (1u << 20)) text += "more text than the disk holds\n";
  WriteFile(dir / "big.txt", text);
  WriteFile(dir / "fits.txt", kSource);
  // With -v, yet the expected error output holds only the message: a failed page prints no verbose
  // line.
  const Result r = RunCli(dir, {"-v", "-o", "small/big.htm", "big.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "leafpress-convert: small/big.htm: No space left on device\n");
  // The partial page must not remain.
  EXPECT_FALSE(std::filesystem::exists(dir / "small/big.htm"));
  // A small page still fits afterwards, so the failed one left no space in use.
  EXPECT_EQ(RunCli(dir, {"-o", "small/fits.htm", "fits.txt"}).code, 0);
  EXPECT_EQ(ReadFile(dir / "small/fits.htm"), kPage);
}

// Runs the program on a terminal that types answer; returns the exit status and what it showed.
Result RunOnTerminal(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& answer) {
  int master = -1;
  // forkpty gives the child a terminal as its standard streams, so the program sees one and asks
  // before overwriting.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(LP_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LP_CLI, argv.data());
    ::_exit(127);
  }
  Result r;
  if (pid < 0) return r;
  // The answer is typed before anything is read; the terminal keeps it until the program reads it.
  if (::write(master, answer.data(), answer.size()) < 0) return r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
  r.code = Wait(pid);
  ::close(master);
  return r;
}

TEST(Cli, OnATerminalTheAnswerDecides) {
  TempDir dir;
  WriteFile(dir / "notes.txt", kSource);
  WriteFile(dir / "notes.htm", "precious");
  // "n" declines: exit 1, with the existing page unchanged.
  Result r = RunOnTerminal(dir, {"notes.txt"}, "n\n");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "leafpress-convert: overwrite 'notes.htm'? [y/n]")) << r.err;
  EXPECT_EQ(ReadFile(dir / "notes.htm"), "precious");
  // "y" allows it: the page is replaced with kPage.
  r = RunOnTerminal(dir, {"notes.txt"}, "y\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "notes.htm"), kPage);
}

}  // namespace
