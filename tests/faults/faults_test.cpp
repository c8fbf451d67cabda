// Faults around a conversion: each must end in the right message, leave the old page as it was
// and the window idle again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/errors.h"
#include "support/private_mounts.h"
#include "support/temp_dir.h"

namespace lp {
namespace {

using lp::testing::MountGuard;
using lp::testing::ReadFile;
using lp::testing::RunningAsRoot;
using lp::testing::TempDir;
using lp::testing::WriteFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Stands for the window; keeps the state the run leaves it in.
class StateHost : public ConvertHost {
public:
  std::string source, dest;
  std::function<void()> onQuestion;  // runs while the overwrite question is "on screen"
  std::function<void()> onPump;

  bool enabled = true;
  bool hourglass = false;
  int updateDepth = 0;
  int previewLoads = 0;
  std::optional<RunStage> status;
  std::vector<RunMessage> boxes;  // the messages shown, in order

  void setStatus(RunStage stage) override { status = stage; }
  void setProgressMax(std::int64_t) override {}
  void setProgressPos(std::int64_t) override {}
  void setConvertEnabled(bool e) override { enabled = e; }
  std::string sourceText() override { return source; }
  std::string destText() override { return dest; }
  MsgResult showMessage(RunMessage message, const std::string& /*file*/) override {
    boxes.push_back(message);
    if (message != RunMessage::ConfirmOverwrite) return MsgResult::Ok;
    if (onQuestion) onQuestion();
    return MsgResult::Yes;
  }
  void processMessages() override {
    if (onPump) onPump();
  }
  void setHourglass(bool on) override { hourglass = on; }
  void loadPreview(const std::string&) override { ++previewLoads; }
  void beginPreviewUpdate() override { ++updateDepth; }
  void endPreviewUpdate() override { --updateDepth; }
  void colorizePreview(TColor, TColor, TColor) override {}
  void pointViewerAtPage() override {}

  // Idle again, and the failure was not reported as success.
  std::string Summary() const {
    std::string s = enabled ? "enabled" : "DISABLED";
    if (status == RunStage::Idle)
      s += " idle";
    else
      s += status ? " status=" + std::to_string(static_cast<int>(*status)) : " no status";
    if (hourglass) s += " HOURGLASS";
    if (updateDepth != 0) s += " UPDATE-DEPTH=" + std::to_string(updateDepth);
    for (const RunMessage b : boxes)
      if (b == RunMessage::Converted) s += " converted";
    return s;
  }
};

constexpr const char* kIdleSummary = "enabled idle";

// The run's failure message, or "" when it ended without one.
std::string RunFailure(StateHost& host) {
  RunPaths paths;
  try {
    RunConversion(host, paths);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

const std::string kOldPage = "<html>\r\n<body>\r\nthe page as it was\r\n</body>\r\n</html>\r\n";

// Plain prose lines (no addresses, no blank lines), about `bytes` long.
std::string Prose(std::size_t bytes) {
  std::string s;
  s.reserve(bytes + 64);
  for (int i = 0; s.size() < bytes; ++i)
    s += "Line " + std::to_string(i) + " of a long text that is only words and numbers.\r\n";
  return s;
}

// Folder entries other than the ones named: a failed save must not leave temporary files.
std::vector<std::string> Strays(const std::string& dir,
                                std::initializer_list<std::string> expected) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
  }
  return out;
}

std::string OpenFailure(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\". " + reason;
}
std::string CreateFailure(const std::string& path, int err) {
  return "Cannot create file \"" + path + "\". " + std::strerror(err);
}

class Faults : public ::testing::Test {
protected:
  TempDir tmp;
  std::string dir = tmp / "out";
  std::string source = tmp / "source.txt";
  std::string dest = dir + "/page.htm";

  void SetUp() override { fs::create_directory(dir); }
};

// --- The destination's disk fills up while the page is written. -------------------------------

// In a child: the file size limit stands for a full disk, with SIGXFSZ ignored so that the
// write fails instead of killing the process. The child sends back the message and the host state.
TEST_F(Faults, FileSizeLimitReachedMidWrite) {
  WriteFile(source, Prose(1 << 20));
  WriteFile(dest, kOldPage);
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipefd[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    StateHost host;
    host.source = source;
    host.dest = dest;
    std::string report = RunFailure(host);
    report += "\n" + host.Summary();
    (void)!::write(pipefd[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child died, status " << status;
  EXPECT_EQ(report, std::string("Stream write error\n") + kIdleSummary);
  EXPECT_EQ(ReadFile(dest), kOldPage);
  EXPECT_EQ(Strays(dir, {"page.htm"}), std::vector<std::string>{});
}

TEST_F(Faults, SmallFileSystemFillsMidWrite) {
  MountGuard mount;
  if (!mount.Tmpfs(dir, "size=256k,mode=0755"))
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  WriteFile(source, Prose(2 << 20));
  WriteFile(dest, kOldPage);
  StateHost host;
  host.source = source;
  host.dest = dest;
  EXPECT_EQ(RunFailure(host), "Stream write error");
  EXPECT_EQ(host.Summary(), kIdleSummary);
  EXPECT_EQ(host.previewLoads, 0);
  EXPECT_EQ(ReadFile(dest), kOldPage);
  EXPECT_EQ(Strays(dir, {"page.htm"}), std::vector<std::string>{});
}

TEST_F(Faults, DestinationIsAFullDevice) {
  WriteFile(source, Prose(200 << 10));
  StateHost host;
  host.source = source;
  host.dest = "/dev/full";
  EXPECT_EQ(RunFailure(host), "Stream write error");
  EXPECT_EQ(host.Summary(), kIdleSummary);
}

// --- The destination folder is read-only. -------------------------------------------------------

TEST_F(Faults, ReadOnlyDestinationFolder) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "page exists" : "no page yet");
    TempDir t;
    const std::string d = t / "ro", src = t / "s.txt", page = d + "/page.htm";
    fs::create_directory(d);
    WriteFile(src, Prose(10 << 10));
    if (exists) WriteFile(page, kOldPage);
    MountGuard mount;
    int err = 0;
    if (RunningAsRoot()) {
      // Permission bits do not stop root; a read-only mount does.
      if (!mount.ReadOnlyBind(d)) GTEST_SKIP() << "cannot make a read-only mount here";
      err = EROFS;
    } else {
      ::chmod(d.c_str(), 0555);
      // A writable page in a read-only folder cannot be replaced whole: the new page is made
      // beside it first.
      err = EACCES;
    }
    StateHost host;
    host.source = src;
    host.dest = page;
    EXPECT_EQ(RunFailure(host), CreateFailure(page, err));
    EXPECT_EQ(host.Summary(), kIdleSummary);
    EXPECT_EQ(host.previewLoads, 0);
    if (exists) {
      EXPECT_EQ(ReadFile(page), kOldPage);
      EXPECT_EQ(Strays(d, {"page.htm"}), std::vector<std::string>{});
    } else {
      EXPECT_FALSE(fs::exists(page));
      EXPECT_EQ(Strays(d, {}), std::vector<std::string>{});
    }
  }
}

// --- The source changes between the check and the read. -----------------------------------------

TEST_F(Faults, SourceChangesWhileTheOverwriteQuestionIsOpen) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"deleted", [](const std::string& p) { fs::remove(p); }, std::strerror(ENOENT)},
      {"replaced by a folder", [](const std::string& p) { fs::remove(p), fs::create_directory(p); },
       std::strerror(EISDIR)},
      {"replaced by a pipe", [](const std::string& p) { fs::remove(p), ::mkfifo(p.c_str(), 0600); },
       "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    WriteFile(source, Prose(4096));
    WriteFile(dest, kOldPage);
    StateHost host;
    host.source = source;
    host.dest = dest;
    host.onQuestion = [&] { c.change(source); };
    EXPECT_EQ(RunFailure(host), OpenFailure(source, c.reason));
    EXPECT_EQ(host.Summary(), kIdleSummary);
    EXPECT_EQ(host.boxes, std::vector<RunMessage>{RunMessage::ConfirmOverwrite});
    EXPECT_EQ(host.previewLoads, 0);
    EXPECT_EQ(ReadFile(dest), kOldPage);
    EXPECT_EQ(Strays(dir, {"page.htm"}), std::vector<std::string>{});
  }
}

TEST_F(Faults, SourceDeletedBeforeTheCheck) {
  WriteFile(source, Prose(4096));
  WriteFile(dest, kOldPage);
  StateHost host;
  host.source = source;
  host.dest = dest;
  host.onPump = [&] { fs::remove(source); };  // the first pump comes before the check
  EXPECT_EQ(RunFailure(host), "");
  EXPECT_EQ(host.boxes, std::vector<RunMessage>{RunMessage::NoSource});
  EXPECT_EQ(host.Summary(), kIdleSummary);
  EXPECT_EQ(ReadFile(dest), kOldPage);
}

// --- The source is a pipe or a device. -----------------------------------------------------------

// Writes into a pipe until it is told to stop, so that a reader that reads to the end never ends.
class EndlessWriter {
public:
  explicit EndlessWriter(const std::string& fifo) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      static char block[65536];
      std::memset(block, 'x', sizeof block);
      while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
      }
      ::_exit(0);
    }
  }
  ~EndlessWriter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  EndlessWriter(const EndlessWriter&) = delete;
  EndlessWriter& operator=(const EndlessWriter&) = delete;

private:
  pid_t pid_ = -1;
};

TEST_F(Faults, SourceIsAPipeOrADevice) {
  const std::string fifo = tmp / "pipe.txt", busy = tmp / "busy.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(busy.c_str(), 0600), 0);
  EndlessWriter writer(busy);
  for (const std::string& src : {std::string("/dev/zero"), std::string("/dev/null"), fifo, busy}) {
    SCOPED_TRACE(src);
    StateHost host;
    host.source = src;
    host.dest = dest;
    const auto start = Clock::now();
    EXPECT_EQ(RunFailure(host), OpenFailure(src, "Not a regular file"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(host.Summary(), kIdleSummary);
    EXPECT_FALSE(fs::exists(dest));
  }
}

// --- The command-line converter, as a process.
// -----------------------------------------------------

struct Outcome {
  bool finished = false;
  int status = -1;  // exit code when finished normally
  std::string err;
};

// Runs the converter with stdin from /dev/null; kills it and reports unfinished after `limit`.
Outcome RunCli(const std::vector<std::string>& args, const std::string& errFile,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(err, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(LP_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LP_CLI, argv.data());
    ::_exit(127);
  }
  Outcome out;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      out.err = ReadFile(errFile);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.finished = WIFEXITED(status);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.err = ReadFile(errFile);
  return out;
}

TEST_F(Faults, ConverterRefusesPipesAndDevices) {
  const std::string busy = tmp / "busy.txt";
  ASSERT_EQ(::mkfifo(busy.c_str(), 0600), 0);
  EndlessWriter writer(busy);
  for (const std::string& src : {std::string("/dev/zero"), std::string("/dev/null"), busy}) {
    SCOPED_TRACE(src);
    const Outcome o = RunCli({"--force", "-o", dest, src}, tmp / "err.txt");
    ASSERT_TRUE(o.finished) << "the converter hung or crashed; it said: " << o.err;
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "leafpress-convert: " + src + ": Not a regular file\n");
    EXPECT_FALSE(fs::exists(dest));
  }
}

// Kills the converter at many moments of a conversion of a large page over an old one: the
// page on disk is always either the old one, untouched, or the whole new one.
TEST_F(Faults, ConverterKilledWhileWritingLeavesNoHalfPage) {
  WriteFile(source, Prose(8 << 20));
  const std::string reference = tmp / "reference.htm";
  const auto t0 = Clock::now();
  const Outcome full = RunCli({"-o", reference, source}, tmp / "err.txt", std::chrono::seconds(60));
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  ASSERT_TRUE(full.finished && full.status == 0) << full.err;
  const std::string newPage = ReadFile(reference);
  ASSERT_GT(newPage.size(), std::size_t{8} << 20);

  std::mt19937 rng(7);
  int keptOld = 0, gotNew = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(dest, kOldPage);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execl(LP_CLI, LP_CLI, "--force", "-o", dest.c_str(), source.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (round % 2 == 0) {
      // Anywhere in the run.
      std::this_thread::sleep_for(runTime * std::uniform_int_distribution<int>(5, 110)(rng) / 100);
    } else {
      // Soon after the new page starts to appear beside the old one.
      const auto deadline = Clock::now() + runTime * 2;
      while (Strays(dir, {"page.htm"}).empty() && Clock::now() < deadline &&
             ::waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string now = ReadFile(dest);
    if (now == kOldPage) {
      ++keptOld;
    } else {
      ASSERT_EQ(now.size(), newPage.size()) << "a half-written page";
      ASSERT_TRUE(now == newPage) << "a page that is neither the old nor the new one";
      ++gotNew;
    }
    // A killed writer may leave its unfinished temporary file, never a visible page.
    for (const std::string& s : Strays(dir, {"page.htm"})) {
      EXPECT_EQ(s.rfind(".page.htm.", 0), 0u) << s;
      fs::remove(dir + "/" + s);
    }
  }
  std::cout << "kills that left the old page: " << keptOld
            << ", after the new page was in place: " << gotNew << "\n";
  EXPECT_GT(keptOld, 0) << "no kill landed before the page was replaced";
}

}  // namespace
}  // namespace lp
