#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using lp::testing::ReadFile;
using lp::testing::TempDir;
using lp::testing::WriteFile;

struct Result {
  int code = -1;
  std::string out, err;
};

// Runs the program with standard input from /dev/null (not a terminal).
Result RunCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& stdoutPath = "") {
  const std::string outPath = stdoutPath.empty() ? dir / ".stdout" : stdoutPath;
  const std::string errPath = dir / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::chdir(dir.path().c_str());
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(LP_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LP_CLI, argv.data());
    ::_exit(127);
  }
  Result r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stdoutPath.empty()) r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  std::filesystem::remove(dir / ".stdout");
  std::filesystem::remove(errPath);
  return r;
}

const std::string kSource = "Mail ann@example.org\n\nor see www.example.com.\n";
const std::string kPage =
    "<html>\r\n<head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
    "</head>\r\n<body>\r\n<!-- VESK SOFT  - LEAFPRESS -->\r\n"
    "Mail <a href=\"mailto:ann@example.org\">ann@example.org</a>\r\n<P>\r\n"
    "or see <a href=\"http://www.example.com\">www.example.com</a>.\r\n"
    "</body>\r\n</html>\r\n";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Cli, BadUsageExitsWithTwo) {
  TempDir dir;
  WriteFile(dir / "a.txt", kSource);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-f"},
      {"--bogus", "a.txt"},
      {"-o"},
      {"-o", "x.htm", "a.txt", "a.txt"},
      {"-o", "x", "-o", "y", "a.txt"},
  };
  for (const auto& args : cases) {
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(Has(r.err, "Try 'leafpress-convert --help'.")) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.htm"));
}

TEST(Cli, HelpAndVersion) {
  TempDir dir;
  Result r = RunCli(dir, {"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.out, "Usage: leafpress-convert [-f|--force] [-o DEST] SOURCE..."));
  r = RunCli(dir, {"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("leafpress-convert ") + LP_VERSION + "\n");
}

TEST(Cli, ConvertsBesideTheSourceAndToStandardOutput) {
  TempDir dir;
  WriteFile(dir / "notes.txt", kSource);
  Result r = RunCli(dir, {"notes.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "notes.htm"), kPage);
  EXPECT_TRUE(Has(r.err, "File convertion finished.")) << r.err;
  EXPECT_EQ(r.out, "");

  r = RunCli(dir, {"-o", "-", "notes.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kPage);

  r = RunCli(dir, {"-o", "other.htm", "notes.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "other.htm"), kPage);
}

TEST(Cli, ExistingPageNeedsForceWhenNoOneCanBeAsked) {
  TempDir dir;
  WriteFile(dir / "notes.txt", kSource);
  WriteFile(dir / "notes.htm", "precious");
  Result r = RunCli(dir, {"notes.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadFile(dir / "notes.htm"), "precious");
  EXPECT_TRUE(Has(r.err, "Destination file exists. Are You sure to overwrite?")) << r.err;
  EXPECT_FALSE(Has(r.err, "File convertion finished.")) << r.err;

  for (const char* flag : {"-f", "--force"}) {
    WriteFile(dir / "notes.htm", "precious");
    r = RunCli(dir, {flag, "notes.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "notes.htm"), kPage);
  }
}

// Runs the program on a terminal that types answer; returns the exit status and what it showed.
Result RunOnTerminal(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& answer) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::chdir(dir.path().c_str());
    std::vector<char*> argv{const_cast<char*>(LP_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LP_CLI, argv.data());
    ::_exit(127);
  }
  Result r;
  if (pid < 0) return r;
  ::write(master, answer.data(), answer.size());
  char buf[4096];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST(Cli, OnATerminalTheAnswerDecides) {
  TempDir dir;
  WriteFile(dir / "notes.txt", kSource);
  WriteFile(dir / "notes.htm", "precious");
  Result r = RunOnTerminal(dir, {"notes.txt"}, "n\n");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "[y/n]")) << r.err;
  EXPECT_EQ(ReadFile(dir / "notes.htm"), "precious");
  r = RunOnTerminal(dir, {"notes.txt"}, "y\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "notes.htm"), kPage);
}

TEST(Cli, FailuresAreReportedAndTheRestStillConverted) {
  TempDir dir;
  WriteFile(dir / "good.txt", kSource);
  ::mkdir((dir / "bad.htm").c_str(), 0700);
  WriteFile(dir / "bad.txt", kSource);
  const Result r = RunCli(dir, {"missing.txt", "bad.txt", "good.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err,
                  "Исходный файл, неопределенный или не существует.\nSource file unspecified or "
                  "doesn't exist.\n"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "leafpress-convert: missing.txt: not converted\n")) << r.err;
  EXPECT_TRUE(Has(
      r.err, "leafpress-convert: Cannot create file \"" + dir / "bad.htm" + "\". Is a directory\n"))
      << r.err;
  EXPECT_EQ(ReadFile(dir / "good.htm"), kPage);
}

TEST(Cli, StandardOutputThatCannotTakeThePage) {
  TempDir dir;
  WriteFile(dir / "notes.txt", kSource);
  const Result r = RunCli(dir, {"-o", "-", "notes.txt"}, "/dev/full");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err, "leafpress-convert: Stream write error\n")) << r.err;
}

}  // namespace
