// Saving must never cost the old destination: every failure leaves it exactly as it was.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "convert/atomic_file.h"
#include "convert/errors.h"
#include "convert/posix_file.h"
#include "support/temp_dir.h"

namespace lp {
namespace {

using lp::testing::ReadFile;
using lp::testing::RunningAsRoot;
using lp::testing::TempDir;
using lp::testing::WriteFile;

const std::string kOld = "old content, kept on failure\n";

std::size_t EntriesIn(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs body in a child process, so the limits and identity it takes stay there. Returns its exit
// status, or -1 if it did not exit normally.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Saves a page of one line of `bytes` letters through the safe save, as a conversion does.
void SavePage(std::size_t bytes, const std::string& dest) {
  const std::string page = std::string(bytes, 'p') + "\r\n";
  ReplaceFile(dest, page.size(), [&page](int fd) {
    if (!WriteAll(fd, page.data(), page.size()))
      throw WriteError("Stream write error", std::strerror(errno));
  });
}

TEST(AtomicSave, WriteFailureKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string dest = dir / "page.htm";
  WriteFile(dest, kOld);
  // A file-size limit makes the write fail part-way.
  const int code = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      SavePage(1 << 20, dest);
    } catch (const FileCreateError&) {
      return 3;
    } catch (const WriteError& e) {
      return std::string(e.what()) == "Stream write error" ? 2 : 4;
    } catch (...) {
      return 5;
    }
    return 1;
  });
  EXPECT_EQ(code, 2) << "expected a write failure";
  EXPECT_EQ(ReadFile(dest), kOld);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// Left at its default, the file size limit's signal ends the process as it would, but the
// temporary file goes first.
TEST(AtomicSave, FileSizeSignalEndsTheProcessWithoutLeavingTheTemporary) {
  TempDir dir;
  const std::string dest = dir / "page.htm";
  WriteFile(dest, kOld);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      SavePage(1 << 20, dest);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
  EXPECT_EQ(ReadFile(dest), kOld);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// Several saves at once, as the converter runs them: each page is whole, nothing is left beside
// them, and the signals are back at their default action once the last save ends.
TEST(AtomicSave, SavesAtOnceInThreads) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        SavePage(std::size_t{1} << 18, dir / ("page" + std::to_string(t)));
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(EntriesIn(dir.path()), 6u);
  for (int t = 0; t < 6; ++t)
    EXPECT_EQ(ReadFile(dir / ("page" + std::to_string(t))).size(), (std::size_t{1} << 18) + 2);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
}

struct CreateFailure {
  const char* name;
  bool ordinaryUser;  // permission bits, which root ignores: run as an ordinary user under root
  std::string (*make)(const TempDir&);  // returns the destination
  const char* reason;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const CreateFailure& c, std::ostream* os) {
  *os << c.name;
}

const CreateFailure kCreateFailures[] = {
    {"destination is a folder", false,
     [](const TempDir& d) {
       ::mkdir((d / "page.htm").c_str(), 0700);
       return d / "page.htm";
     },
     "Is a directory"},
    {"folder missing", false, [](const TempDir& d) { return d / "none/page.htm"; },
     "No such file or directory"},
    {"new page in a read-only folder", true,
     [](const TempDir& d) {
       ::mkdir((d / "ro").c_str(), 0500);
       return d / "ro/page.htm";
     },
     "Permission denied"},
    {"read-only file", true,
     [](const TempDir& d) {
       WriteFile(d / "page.htm", kOld);
       ::chmod((d / "page.htm").c_str(), 0444);
       return d / "page.htm";
     },
     "Permission denied"},
};

class CreateFailureTest : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(CreateFailureTest, FailsNamingTheDestinationAndKeepsIt) {
  const CreateFailure& c = GetParam();
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  const std::string dest = c.make(dir);
  const bool hadFile = std::filesystem::is_regular_file(dest);
  const bool asUser = c.ordinaryUser && RunningAsRoot();
  if (asUser) {
    // The user's own folder, as it would be.
    ::chown(dir.path().c_str(), kNobody, kNobody);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      ::chown(e.path().c_str(), kNobody, kNobody);
  }
  // 0: the expected message, 1: another, 2: no failure, 9: could not become the user.
  const int code = InChild([&] {
    if (asUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      return 9;
    try {
      SavePage(100, dest);
    } catch (const FileCreateError& e) {
      return std::string(e.what()) == "Cannot create file \"" + dest + "\". " + c.reason ? 0 : 1;
    }
    return 2;
  });
  ASSERT_NE(code, 9) << "could not drop root";
  EXPECT_EQ(code, 0) << (code == 2 ? "no failure" : "another message");
  if (hadFile) {
    EXPECT_EQ(ReadFile(dest), kOld);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CreateFailureTest, ::testing::ValuesIn(kCreateFailures),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ' || ch == '-') ch = '_';
                           return n;
                         });

// The folder takes no new file, but the page in it is the user's to write: it is overwritten
// in place. Root ignores permission bits, so as root the save runs as an unprivileged user.
TEST(AtomicSave, WritablePageInReadOnlyFolderIsOverwrittenInPlace) {
  TempDir dir;
  const std::string folder = dir / "ro";
  const std::string dest = folder + "/page.htm";
  ::mkdir(folder.c_str(), 0700);
  WriteFile(dest, kOld);
  ::chmod(dest.c_str(), 0640);
  constexpr uid_t kNobody = 65534;
  if (RunningAsRoot()) {
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dest.c_str(), kNobody, kNobody), 0);
    ::chmod(dir.path().c_str(), 0711);
  }
  ::chmod(folder.c_str(), 0500);
  const int code = InChild([&] {
    if (RunningAsRoot() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      return 9;
    try {
      SavePage(10, dest);
    } catch (...) {
      return 1;
    }
    return 0;
  });
  ASSERT_NE(code, 9) << "could not drop root";
  EXPECT_EQ(code, 0) << "the save failed";
  EXPECT_EQ(ReadFile(dest), std::string(10, 'p') + "\r\n");
  EXPECT_EQ(ModeOf(dest), 0640u);
  EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(AtomicSave, KeepsPermissionBitsOfTheReplacedFile) {
  TempDir dir;
  WriteFile(dir / "page.htm", kOld);
  ::chmod((dir / "page.htm").c_str(), 0640);
  SavePage(10, dir / "page.htm");
  EXPECT_EQ(ModeOf(dir / "page.htm"), 0640u);
  EXPECT_EQ(ReadFile(dir / "page.htm"), std::string(10, 'p') + "\r\n");
}

// The new content is never readable by more users than the old: the file it is written to is
// private until it is complete, and takes the page's mode only then.
TEST(AtomicSave, TemporaryFileIsPrivateWhileItIsWritten) {
  TempDir dir;
  WriteFile(dir / "page.htm", kOld);
  ::chmod((dir / "page.htm").c_str(), 0644);
  mode_t during = 0;
  ReplaceFile(dir / "page.htm", 3, [&](int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0) during = st.st_mode & 07777;
    if (::write(fd, "new", 3) != 3) throw WriteError("Stream write error");
  });
  EXPECT_EQ(during, 0600u);
  EXPECT_EQ(ModeOf(dir / "page.htm"), 0644u);
  EXPECT_EQ(ReadFile(dir / "page.htm"), "new");
}

// A page with a second name is replaced under the name given; the other name keeps the old
// content, as with any save by rename.
TEST(AtomicSave, HardLinksAreSplit) {
  TempDir dir;
  WriteFile(dir / "page.htm", kOld);
  ASSERT_EQ(::link((dir / "page.htm").c_str(), (dir / "other.htm").c_str()), 0);
  SavePage(3, dir / "page.htm");
  EXPECT_EQ(ReadFile(dir / "page.htm"), "ppp\r\n");
  EXPECT_EQ(ReadFile(dir / "other.htm"), kOld);
}

TEST(AtomicSave, NewFileFollowsTheUmask) {
  TempDir dir;
  const mode_t old = ::umask(027);
  SavePage(10, dir / "page.htm");
  ::umask(old);
  EXPECT_EQ(ModeOf(dir / "page.htm"), 0640u);
}

TEST(AtomicSave, SymbolicLinkKeepsPointingAtTheReplacedFile) {
  TempDir dir;
  ::mkdir((dir / "real").c_str(), 0700);
  WriteFile(dir / "real/page.htm", kOld);
  EXPECT_EQ(::symlink("real/page.htm", (dir / "link.htm").c_str()), 0);
  SavePage(3, dir / "link.htm");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.htm"));
  EXPECT_EQ(ReadFile(dir / "real/page.htm"), "ppp\r\n");
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
  EXPECT_EQ(EntriesIn(dir / "real"), 1u);
}

TEST(AtomicSave, SourceMayBeItsOwnDestination) {
  TempDir dir;
  WriteFile(dir / "page.htm", "a\nb");
  // The old page is read while the new one is written, as a run whose source is its page reads.
  const UniqueFd old = OpenRegularFile(dir / "page.htm");
  ReplaceFile(dir / "page.htm", 16, [&](int fd) {
    char text[3];
    ASSERT_EQ(ReadSome(old.get(), text, sizeof text), 3);
    const std::string page = "<html>\r\n" + std::string(text, 1) + "\r\n" + text[2] + "\r\n";
    ASSERT_TRUE(WriteAll(fd, page.data(), page.size()));
  });
  EXPECT_EQ(ReadFile(dir / "page.htm"), "<html>\r\na\r\nb\r\n");
}

TEST(AtomicSave, DeviceIsWrittenInPlace) {
  EXPECT_NO_THROW(SavePage(1000, "/dev/null"));
  try {
    SavePage(1000, "/dev/full");
    ADD_FAILURE() << "no failure";
  } catch (const WriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

}  // namespace
}  // namespace lp
