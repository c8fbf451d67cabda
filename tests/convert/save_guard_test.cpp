// A page written in place is as safe as one replaced through a temporary file: limits refuse the
// save before a byte is written, rival writers wait for each other, a signal lets no save start
// anything new, and the save replaces only the file the user agreed to. The disk's faults are
// played by this program's own fallocate, fsync and fdatasync, which the engine calls instead of
// the C library's.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "convert/atomic_file.h"
#include "convert/conversion_run.h"
#include "convert/errors.h"
#include "support/private_mounts.h"
#include "support/temp_dir.h"

namespace {
std::atomic<bool> gCannotReserve{false};     // fallocate answers as ext2 does
std::atomic<bool> gFolderFlushFails{false};  // fsync of a folder reports an I/O error
std::atomic<bool> gDataFlushFails{false};    // fdatasync reports an I/O error
std::atomic<int> gDataFlushes{0};
}  // namespace

extern "C" int fallocate(int fd, int mode, off_t offset, off_t len) {
  if (gCannotReserve) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fallocate, fd, mode, offset, len));
}

extern "C" int fsync(int fd) {
  struct stat st;
  if (gFolderFlushFails && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fildes) {
  ++gDataFlushes;
  if (gDataFlushFails) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fildes));
}

namespace lp {
namespace {

using lp::testing::MountGuard;
using lp::testing::ReadFile;
using lp::testing::RunningAsRoot;
using lp::testing::TempDir;
using lp::testing::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ordinary user the cases play under root, which permission bits do not stop; an id no
// account on a test machine uses.
constexpr uid_t kUser = 60001;

const std::string kOldPage = "<html>\r\n<body>\r\nthe page as it was\r\n</body>\r\n</html>\r\n";

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// How a child process ended: its exit status, or the signal that ended it.
struct Ended {
  bool exited = false;
  int code = -1;
};

Ended InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  Ended r;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  return r;
}

// In a child: becomes the ordinary user when root. False when that fails.
bool BecomeOrdinaryUser() {
  return !RunningAsRoot() ||
         (::setgroups(0, nullptr) == 0 && ::setgid(kUser) == 0 && ::setuid(kUser) == 0);
}

// A page the user may write in a folder that takes no new file from the user, so that a save of
// it goes in place; and a folder the user may write, for saves through a temporary file.
struct InPlaceScene {
  TempDir tmp;
  std::string dir = tmp / "closed";
  std::string page = dir + "/page.htm";
  std::string open = tmp / "open";

  InPlaceScene() {
    ::chmod(tmp.path().c_str(), 0755);
    fs::create_directory(dir);
    fs::create_directory(open);
    WriteFile(page, kOldPage);
    ::chmod(page.c_str(), 0644);
    if (RunningAsRoot()) {
      (void)::chown(page.c_str(), kUser, kUser);
      (void)::chown(open.c_str(), kUser, kUser);
    }
  }
  // Once the folder is full, if a case fills it.
  void Close() const { ::chmod(dir.c_str(), RunningAsRoot() ? 0755 : 0555); }
};

void WriteBytes(int fd, char c, std::size_t n) {
  const std::string block(std::min<std::size_t>(n, 1 << 16), c);
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = std::min(block.size(), n - done);
    if (::write(fd, block.data(), k) != static_cast<ssize_t>(k))
      throw WriteError("Stream write error");
    done += k;
  }
}

// The outcome of a save run in a child, as its exit code.
enum Outcome { kSaved = 0, kRefused = 1, kOtherError = 2, kNotUser = 9 };

// --- Limits the save can see before it starts. ---

struct Limit {
  const char* name;
  // Prepares the scene; returns why this machine cannot run the case, or "".
  std::string (*setup)(InPlaceScene&, MountGuard&);
  // Done in the child, as the user, before the save.
  void (*inChild)();
  std::size_t newSize;
  const char* reason;  // what the refusal names
};

void PrintTo(const Limit& c, std::ostream* os) {
  *os << c.name;
}

const Limit kLimits[] = {
    {"file size limit", [](InPlaceScene&, MountGuard&) { return std::string(); },
     [] {
       // Left at its default, the limit's signal would end the process with the page cut.
       ::signal(SIGXFSZ, SIG_DFL);
       const rlimit lim{64 << 10, 64 << 10};
       ::setrlimit(RLIMIT_FSIZE, &lim);
     },
     1 << 20, "File too large"},
    {"full disk that cannot reserve",
     [](InPlaceScene& s, MountGuard& mount) {
       if (!mount.Tmpfs(s.dir, "size=512k,mode=0755"))
         return std::string("cannot mount a tmpfs here (needs root)");
       WriteFile(s.page, kOldPage);
       (void)::chown(s.page.c_str(), kUser, kUser);
       std::ofstream fill(s.dir + "/filler", std::ios::binary);
       const std::string block(4096, 'f');
       for (int i = 0; i < 64; ++i) fill.write(block.data(), block.size());
       return std::string();
     },
     [] { gCannotReserve = true; }, 1 << 20, "No space left on device"},
};

class InPlaceLimit : public ::testing::TestWithParam<Limit> {};

TEST_P(InPlaceLimit, RefusesBeforeAnyByteAndKeepsThePage) {
  const Limit& c = GetParam();
  InPlaceScene s;
  MountGuard mount;
  const std::string why = c.setup(s, mount);
  if (!why.empty()) GTEST_SKIP() << why;
  s.Close();
  const std::vector<std::string> before = Entries(s.dir);
  const Ended r = InChild([&] {
    if (!BecomeOrdinaryUser()) return kNotUser;
    c.inChild();
    try {
      ReplaceFile(s.page, c.newSize, [&](int fd) { WriteBytes(fd, 'n', c.newSize); });
    } catch (const FileCreateError& e) {
      return std::string(e.what()).find(c.reason) != std::string::npos ? kRefused : kOtherError;
    } catch (...) {
      return kOtherError;
    }
    return kSaved;
  });
  ASSERT_TRUE(r.exited) << "ended by signal " << r.code;
  ASSERT_NE(r.code, kNotUser) << "could not become an ordinary user";
  EXPECT_EQ(r.code, kRefused);
  EXPECT_EQ(ReadFile(s.page), kOldPage);
  EXPECT_EQ(Entries(s.dir), before);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceLimit, ::testing::ValuesIn(kLimits), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Where nothing can be reserved but the disk has room, the page is still written.
TEST(InPlaceSave, WithoutReservationButRoomTheSaveGoesThrough) {
  InPlaceScene s;
  s.Close();
  const Ended r = InChild([&] {
    if (!BecomeOrdinaryUser()) return kNotUser;
    gCannotReserve = true;
    try {
      ReplaceFile(s.page, 4096, [&](int fd) { WriteBytes(fd, 'n', 4096); });
    } catch (...) {
      return kOtherError;
    }
    return kSaved;
  });
  ASSERT_NE(r.code, kNotUser);
  EXPECT_EQ(r.code, kSaved);
  EXPECT_EQ(ReadFile(s.page), std::string(4096, 'n'));
}

// --- Rival writers. ---

// A save in place that a rival starts while the first is half-way waits for it: the page is one
// writer's whole page, never the one's start with the other's end.
TEST(InPlaceSave, RivalWritersTakeTurns) {
  InPlaceScene s;
  s.Close();
  constexpr std::size_t kFirst = 1 << 20, kSecond = 100 << 10;
  const Ended r = InChild([&] {
    if (!BecomeOrdinaryUser()) return kNotUser;
    std::atomic<bool> halfWritten{false}, rivalStarted{false}, goOn{false};
    std::thread first([&] {
      ReplaceFile(s.page, kFirst, [&](int fd) {
        WriteBytes(fd, 'a', kFirst / 2);
        halfWritten = true;
        while (!goOn) std::this_thread::sleep_for(1ms);
        WriteBytes(fd, 'a', kFirst / 2);
      });
    });
    while (!halfWritten) std::this_thread::sleep_for(1ms);
    std::thread second([&] {
      ReplaceFile(
          s.page,
          [&] {
            rivalStarted = true;
            return std::uint64_t{kSecond};
          },
          [&](int fd) { WriteBytes(fd, 'b', kSecond); });
    });
    while (!rivalStarted) std::this_thread::sleep_for(1ms);
    // Time for the rival to reach the page, had it nothing to wait for.
    std::this_thread::sleep_for(200ms);
    goOn = true;
    first.join();
    second.join();
    return kSaved;
  });
  ASSERT_NE(r.code, kNotUser);
  ASSERT_EQ(r.code, kSaved);
  const std::string page = ReadFile(s.page);
  EXPECT_EQ(page, std::string(kSecond, 'b')) << "a mixed page of " << page.size() << " bytes";
}

// --- A signal while several saves run. ---

// One save writes in place, another writes its temporary file, when SIGTERM comes; a third starts
// after it. The third never makes a file, the second's temporary file goes, the first finishes
// its page, and the process ends by the signal.
TEST(InPlaceSave, SignalLetsNoSaveStartAndEndsWhenThePageIsWhole) {
  InPlaceScene s;
  s.Close();
  constexpr std::size_t kSize = 1 << 20;
  const Ended r = InChild([&] {
    if (!BecomeOrdinaryUser()) return kNotUser;
    std::atomic<bool> inPlaceHalf{false}, tempWriting{false}, goOn{false};
    std::thread inPlace([&] {
      ReplaceFile(s.page, kSize, [&](int fd) {
        WriteBytes(fd, 'a', kSize / 2);
        inPlaceHalf = true;
        while (!goOn) std::this_thread::sleep_for(1ms);
        WriteBytes(fd, 'a', kSize / 2);
      });
    });
    std::thread throughTemp([&] {
      ReplaceFile(s.open + "/second.htm", kSize, [&](int fd) {
        WriteBytes(fd, 't', kSize / 2);
        tempWriting = true;
        for (;;) std::this_thread::sleep_for(1ms);
      });
    });
    while (!inPlaceHalf || !tempWriting) std::this_thread::sleep_for(1ms);
    ::kill(::getpid(), SIGTERM);
    std::thread late([&] {
      try {
        ReplaceFile(s.open + "/late.htm", 3, [](int fd) { WriteBytes(fd, 'l', 3); });
      } catch (...) {
      }
    });
    // Time for the late save to make its file, had it not been stopped.
    std::this_thread::sleep_for(200ms);
    goOn = true;
    inPlace.join();
    late.join();
    return kSaved;
  });
  ASSERT_NE(r.code, kNotUser);
  EXPECT_FALSE(r.exited) << "exited with " << r.code;
  EXPECT_EQ(r.code, SIGTERM);
  EXPECT_EQ(ReadFile(s.page), std::string(kSize, 'a'));
  EXPECT_EQ(Entries(s.open), std::vector<std::string>{});
  EXPECT_EQ(Entries(s.dir), std::vector<std::string>{"page.htm"});
}

// A host that answers yes to every question.
class AnsweringHost : public ConvertHost {
public:
  std::string source, dest;
  std::function<void()> duringQuestion;

  void setStatus(RunStage) override {}
  void setProgressMax(std::int64_t) override {}
  void setProgressPos(std::int64_t) override {}
  void setConvertEnabled(bool) override {}
  std::string sourceText() override { return source; }
  std::string destText() override { return dest; }
  MsgResult showMessage(RunMessage message, const std::string& /*file*/) override {
    if (message != RunMessage::ConfirmOverwrite) return MsgResult::Ok;
    if (duringQuestion) duringQuestion();
    return MsgResult::Yes;
  }
  void processMessages() override {}
  void setHourglass(bool) override {}
  void loadPreview(const std::string&) override {}
  void beginPreviewUpdate() override {}
  void endPreviewUpdate() override {}
  void colorizePreview(TColor, TColor, TColor) override {}
  void pointViewerAtPage() override {}
};

// --- Durability. ---

TEST(AtomicSaveFlush, FolderThatFailsToFlushIsAFailure) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteFile(page, kOldPage);
  gFolderFlushFails = true;
  try {
    ReplaceFile(page, 3, [](int fd) { WriteBytes(fd, 'n', 3); });
    ADD_FAILURE() << "no failure";
  } catch (const WriteError& e) {
    EXPECT_EQ(e.reason(), "written, but may not be on disk: Input/output error");
  }
  gFolderFlushFails = false;
  EXPECT_EQ(ReadFile(page), "nnn");
}

// A long page over an existing one is flushed while it is written as well as at the end. Flushed
// or not, it holds the same bytes as a new page; a flush that fails on the way fails the save,
// even though the final one, on the same file, would no longer hear of the error.
struct LongPageCase {
  const char* name;
  bool flushFails;
};

void PrintTo(const LongPageCase& c, std::ostream* os) {
  *os << c.name;
}

const LongPageCase kLongPageCases[] = {
    {"same bytes as a new page", false},
    {"a failed flush keeps the old page", true},
};

class LongPageOverAnOldOne : public ::testing::TestWithParam<LongPageCase> {};

TEST_P(LongPageOverAnOldOne, IsWholeOrNotWritten) {
  TempDir dir;
  std::string text;
  while (text.size() < (std::size_t{12} << 20))
    text += "See www.example.org/notes and mail ann@example.com about it.\n\n";
  WriteFile(dir / "notes.txt", text);
  AnsweringHost host;
  host.source = dir / "notes.txt";
  RunOptions options;
  options.overwrite = true;
  options.returnFailures = true;
  host.dest = dir / "new.htm";
  RunPaths paths;
  ASSERT_EQ(RunConversion(host, paths, options).status, RunStatus::Converted);

  host.dest = dir / "notes.htm";
  WriteFile(dir / "notes.htm", kOldPage);
  gDataFlushes = 0;
  gDataFlushFails = GetParam().flushFails;
  RunPaths again;
  const RunOutcome out = RunConversion(host, again, options);
  gDataFlushFails = false;
  EXPECT_GT(gDataFlushes.load(), 0);
  if (GetParam().flushFails) {
    ASSERT_EQ(out.status, RunStatus::Failed);
    try {
      std::rethrow_exception(out.error);
    } catch (const WriteError& e) {
      EXPECT_EQ(e.reason(), "Input/output error");
    } catch (...) {
      ADD_FAILURE() << "another failure";
    }
    EXPECT_EQ(ReadFile(dir / "notes.htm"), kOldPage);
  } else {
    ASSERT_EQ(out.status, RunStatus::Converted);
    EXPECT_TRUE(ReadFile(dir / "notes.htm") == ReadFile(dir / "new.htm"));
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new.htm", "notes.htm", "notes.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Table, LongPageOverAnOldOne, ::testing::ValuesIn(kLongPageCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// While the user is asked, the page is swapped for a link to another file: the answer was about
// the page, so the other file is left alone.
TEST(SaveScope, PageSwappedForALinkDuringTheQuestionIsRefused) {
  TempDir dir;
  WriteFile(dir / "notes.txt", "text\n");
  WriteFile(dir / "notes.htm", kOldPage);
  WriteFile(dir / "other.htm", "another file\n");
  AnsweringHost host;
  host.source = dir / "notes.txt";
  host.dest = dir / "notes.htm";
  host.duringQuestion = [&] {
    fs::remove(dir / "notes.htm");
    fs::create_symlink(dir / "other.htm", dir / "notes.htm");
  };
  RunPaths paths;
  RunOptions options;
  options.returnFailures = true;
  const RunOutcome out = RunConversion(host, paths, options);
  ASSERT_EQ(out.status, RunStatus::Failed);
  try {
    std::rethrow_exception(out.error);
  } catch (const FileCreateError& e) {
    EXPECT_EQ(e.reason(), "changed since the question");
  } catch (...) {
    ADD_FAILURE() << "another failure";
  }
  EXPECT_EQ(ReadFile(dir / "other.htm"), "another file\n");
}

struct RivalCase {
  const char* name;
  ReplaceScope::Kind kind;
  const char* page;     // what the name holds afterwards
  const char* failure;  // the reason of the failure, or nullptr
};

void PrintTo(const RivalCase& c, std::ostream* os) {
  *os << c.name;
}

// A rival makes the page while this save writes a new one.
const RivalCase kRivalCases[] = {
    {"replacing any page takes the rival's place", ReplaceScope::Kind::Any, "ours", nullptr},
    {"a new page only leaves the rival's", ReplaceScope::Kind::New, "rival's", "File exists"},
};

class RivalMadeThePage : public ::testing::TestWithParam<RivalCase> {};

TEST_P(RivalMadeThePage, AsTheCallerAgreed) {
  const RivalCase& c = GetParam();
  TempDir dir;
  const std::string page = dir / "page.htm";
  ReplaceScope scope;
  scope.kind = c.kind;
  std::string failure;
  try {
    ReplaceFile(
        page, 4,
        [&](int fd) {
          WriteFile(page, "rival's");
          if (::write(fd, "ours", 4) != 4) throw WriteError("Stream write error");
        },
        scope);
  } catch (const FileCreateError& e) {
    failure = e.reason();
  }
  EXPECT_EQ(failure, c.failure ? c.failure : "");
  EXPECT_EQ(ReadFile(page), c.page);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"page.htm"});
}

INSTANTIATE_TEST_SUITE_P(Table, RivalMadeThePage, ::testing::ValuesIn(kRivalCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// --- Paths longer than the system's limit. ---

// A folder nested deeper than PATH_MAX, entered step by step: a page in it is saved by its
// relative name, while a link to it, whose target has no usable full path, is refused saying so.
TEST(AtomicSaveLongPath, LinkBeyondPathMaxIsRefusedSayingWhy) {
  TempDir dir;
  const Ended r = InChild([&] {
    if (::chdir(dir.path().c_str()) != 0) return 20;
    const std::string step(200, 'd');
    int depth = 0;
    for (; depth * (step.size() + 1) < PATH_MAX + 200; ++depth)
      if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0) return 21;
    WriteFile("page.htm", kOldPage);
    if (::symlink("page.htm", "link.htm") != 0) return 22;
    int code = 0;
    try {
      ReplaceFile("page.htm", 3, [](int fd) { WriteBytes(fd, 'n', 3); });
      if (ReadFile("page.htm") != "nnn") code = 23;
    } catch (...) {
      code = 24;
    }
    try {
      ReplaceFile("link.htm", 3, [](int fd) { WriteBytes(fd, 'l', 3); });
      code = code ? code : 25;
    } catch (const FileCreateError& e) {
      if (std::string(e.what()).find("PATH_MAX") == std::string::npos) code = code ? code : 26;
    }
    if (ReadFile("page.htm") != "nnn") code = code ? code : 27;
    // Taken down step by step: the whole path is too long for the test's own clean-up.
    ::unlink("page.htm");
    ::unlink("link.htm");
    for (; depth > 0; --depth)
      if (::chdir("..") != 0 || ::rmdir(step.c_str()) != 0) return 28;
    return code;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0) << "23: the page was not saved, 24: its save failed, 25: the link was "
                          "saved through, 26: the refusal does not name PATH_MAX, 27: the page "
                          "changed, 28: clean-up failed";
}

}  // namespace
}  // namespace lp
