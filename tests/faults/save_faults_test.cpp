// Saving over a page that belongs to someone else, carries attributes, sits on a full disk, is
// reached through a planted or dangling link, or is being written when the converter is told to
// stop: the page keeps its identity, the old content survives every refusal, and no temporary
// file is left. Other users are played through setpriv with numeric ids; needs root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

// Ids no account on a test machine uses.
constexpr uid_t kOwner = 60001;   // owns the page
constexpr uid_t kMember = 60002;  // shares kShared with the owner
constexpr uid_t kReader = 60003;  // named in the page's ACL
constexpr gid_t kShared = 60010;

const std::string kOldPage = "<html>\r\n<body>\r\nthe page as it was\r\n</body>\r\n</html>\r\n";
const std::string kSourceWord = "Heliotrope";

// Who runs the converter: root as it is, or a user with a primary and an extra group.
struct Saver {
  uid_t uid = 0;
  gid_t gid = 0;
  gid_t group = 0;  // 0: none
};

struct Ended {
  bool exited = false;
  int status = -1;  // exit status, or the signal that ended it
  std::string err;
};

// Starts the converter as saver with these options and sources, stdin from /dev/null, output to
// errFile.
pid_t StartConverterWith(const Saver& s, const std::vector<std::string>& options,
                         const std::string& errFile) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY);
  const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, 0), ::dup2(err, 1), ::dup2(err, 2);
  std::vector<std::string> args;
  if (s.uid != 0) {
    args = {"setpriv", "--reuid=" + std::to_string(s.uid), "--regid=" + std::to_string(s.gid),
            s.group ? "--groups=" + std::to_string(s.group) : "--clear-groups"};
  }
  args.emplace_back(LP_CLI);
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// "-f -o page source".
pid_t StartConverter(const Saver& s, const std::string& page, const std::string& source,
                     const std::string& errFile) {
  return StartConverterWith(s, {"-f", "-o", page, source}, errFile);
}

Ended Finish(pid_t pid, const std::string& errFile) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ended r;
  r.exited = WIFEXITED(status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  r.err = ReadFile(errFile);
  return r;
}

// Everything of a file that a save must keep: owner, group, mode and every extended attribute
// (an ACL is one) with its value.
std::string Identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "missing";
  std::string out = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                    std::to_string(st.st_mode & 07777);
  std::vector<char> names(64 << 10);
  const ssize_t n = ::listxattr(path.c_str(), names.data(), names.size());
  std::map<std::string, std::string> attrs;
  for (const char* a = names.data(); n > 0 && a < names.data() + n; a += std::strlen(a) + 1) {
    std::string v(64 << 10, '\0');
    const ssize_t len = ::getxattr(path.c_str(), a, v.data(), v.size());
    v.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
    attrs[a] = v;
  }
  for (const auto& [k, v] : attrs)
    out += " " + k + "=" + std::to_string(std::hash<std::string>{}(v));
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool Sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// One scratch area: a source readable by anyone, and a folder for the page.
struct Scene {
  TempDir tmp;
  std::string source = tmp / "source.txt";
  std::string dir = tmp / "out";
  std::string page = dir + "/page.htm";
  std::string watched = page;                     // the file the save replaces or must leave alone
  std::vector<std::string> expected{"page.htm"};  // what the folder holds afterwards
  MountGuard mount;

  Scene() {
    ::chmod(tmp.path().c_str(), 0711);
    fs::create_directory(dir);
    std::string text;
    while (text.size() < (64 << 10)) text += kSourceWord + " and other words of the source.\n";
    WriteFile(source, text);
    ::chmod(source.c_str(), 0644);
  }
  // The old page, owned by uid:gid with mode.
  void Page(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    WriteFile(path, kOldPage);
    EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
    ::chmod(path.c_str(), mode);
  }
};

struct SaveFault {
  const char* name;
  // Builds the scene; returns why this machine cannot run the case, or "".
  std::string (*setup)(Scene&);
  Saver saver;
  const char* refusal;  // part of the message when the old page must stay; nullptr: it is saved
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const SaveFault& c, std::ostream* os) {
  *os << c.name;
}

std::string AttributesAndAcl(Scene& s) {
  s.Page(s.page, kOwner, kOwner, 0640);
  if (::setxattr(s.page.c_str(), "user.note", "kept", 4, 0) != 0)
    return "this file system takes no user attributes";
  if (!Sh("setfacl -m u:" + std::to_string(kReader) + ":rw '" + s.page + "'"))
    return "setfacl is missing (package acl) or ACLs are off here";
  return "";
}

const SaveFault kSaveFaults[] = {
    {"root saves over a user's page",
     [](Scene& s) {
       s.Page(s.page, kOwner, kOwner, 0640);
       return std::string();
     },
     {},
     nullptr},
    {"group member saves over a 664 page in a 2775 folder",
     [](Scene& s) {
       EXPECT_EQ(::chown(s.dir.c_str(), 0, kShared), 0);
       ::chmod(s.dir.c_str(), 02775);
       s.Page(s.page, kOwner, kShared, 0664);
       return std::string();
     },
     {kMember, kMember, kShared},
     nullptr},
    {"root keeps attributes and ACL", AttributesAndAcl, {}, nullptr},
    {"owner keeps attributes and ACL",
     [](Scene& s) {
       EXPECT_EQ(::chown(s.dir.c_str(), kOwner, kOwner), 0);
       return AttributesAndAcl(s);
     },
     {kOwner, kOwner},
     nullptr},
    {"full disk while writing in place",
     [](Scene& s) {
       // The folder is root's, so the owner's save cannot make a file beside the page and
       // writes in place.
       if (!s.mount.Tmpfs(s.dir, "size=256k,mode=0755")) return std::string("cannot mount a tmpfs");
       s.Page(s.page, kOwner, kOwner, 0644);
       std::ofstream fill(s.dir + "/filler", std::ios::binary);
       const std::string block(4096, 'f');
       while (fill.write(block.data(), block.size())) {
       }
       s.expected.push_back("filler");
       return std::string();
     },
     {kOwner, kOwner},
     "No space left on device"},
    {"page mounted on its own",
     [](Scene& s) {
       // A rename cannot replace a mount point; the page is written in place.
       const std::string outside = s.tmp / "mounted.htm";
       s.Page(outside, kOwner, kOwner, 0640);
       WriteFile(s.page, "");
       if (!s.mount.Bind(outside, s.page)) return std::string("cannot bind-mount a file here");
       return std::string();
     },
     {},
     nullptr},
    {"link planted in a sticky folder",
     [](Scene& s) {
       std::ifstream in("/proc/sys/fs/protected_symlinks");
       int on = 0;
       if (!(in >> on) || on != 1)
         return std::string("fs.protected_symlinks is off on this machine; left as it is");
       ::chmod(s.dir.c_str(), 01777);
       s.watched = s.tmp / "victim.htm";
       s.Page(s.watched, 0, 0, 0644);
       EXPECT_EQ(::symlink(s.watched.c_str(), s.page.c_str()), 0);
       EXPECT_EQ(::lchown(s.page.c_str(), kOwner, kOwner), 0);
       return std::string();
     },
     {},
     "Permission denied"},
    {"dangling link",
     [](Scene& s) {
       EXPECT_EQ(::symlink((s.dir + "/elsewhere.htm").c_str(), s.page.c_str()), 0);
       s.watched = s.dir + "/elsewhere.htm";
       return std::string();
     },
     {},
     "Not writing through a dangling symbolic link"},
};

class SaveFaultTest : public ::testing::TestWithParam<SaveFault> {};

TEST_P(SaveFaultTest, PageKeepsItsIdentityAndNothingIsLeft) {
  const SaveFault& c = GetParam();
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as other users and mount";
  Scene s;
  const std::string why = c.setup(s);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string before = Identity(s.watched);
  const std::string errFile = s.tmp / "err.txt";

  const Ended r = Finish(StartConverter(c.saver, s.page, s.source, errFile), errFile);

  ASSERT_TRUE(r.exited) << "ended by signal " << r.status << "; it said: " << r.err;
  const std::string now = fs::exists(s.watched) ? ReadFile(s.watched) : "missing";
  if (c.refusal) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_EQ(now, before == "missing" ? "missing" : kOldPage);
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(now.find(kSourceWord), std::string::npos) << "the page was not written";
  }
  EXPECT_EQ(Identity(s.watched), before);
  EXPECT_EQ(Entries(s.dir), (std::sort(s.expected.begin(), s.expected.end()), s.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFaultTest, ::testing::ValuesIn(kSaveFaults),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// --- Told to stop while a large page is written. ------------------------------------------------

// Large enough that the page is still being written when the signal comes: 200 MB, or 16 MB for
// a sanitized converter, many times slower.
#ifdef LP_SANITIZED
constexpr int kLargeMiB = 16;
#else
constexpr int kLargeMiB = 200;
#endif

// The source, made once.
const std::string& LargeSource() {
  static TempDir dir;
  static const std::string path = [] {
    ::chmod(dir.path().c_str(), 0711);
    const std::string p = dir / "large.txt";
    std::ofstream out(p, std::ios::binary);
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i)
      block += "Line " + std::to_string(i) + " of a long text with www.example.com in it.\n";
    for (int i = 0; i < kLargeMiB; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    ::chmod(p.c_str(), 0644);
    return p;
  }();
  return path;
}

struct StopCase {
  const char* name;
  int signal;
  bool inPlace;  // the owner saves in a folder of root's, so the page is written in place
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

const StopCase kStopCases[] = {
    {"SIGINT", SIGINT, false},
    {"SIGTERM", SIGTERM, false},
    {"SIGHUP", SIGHUP, false},
    {"SIGTERM in place", SIGTERM, true},
};

class SaveInterrupted : public ::testing::TestWithParam<StopCase> {};

TEST_P(SaveInterrupted, TemporaryFileRemovedAndOldPageKept) {
  const StopCase& c = GetParam();
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as the page's owner";
  const std::string& source = LargeSource();
  Scene s;
  s.Page(s.page, c.inPlace ? kOwner : 0, c.inPlace ? kOwner : 0, 0644);
  const Saver saver = c.inPlace ? Saver{kOwner, kOwner} : Saver{};
  const std::string errFile = s.tmp / "err.txt";
  const pid_t pid = StartConverter(saver, s.page, source, errFile);
  // Stopped once the page is being written: the temporary file has bytes, or, in place, the
  // page has changed.
  const auto deadline = Clock::now() + std::chrono::seconds(150);
  bool writing = false;
  while (!writing && Clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.dir, ec)) {
      const std::uintmax_t size = e.file_size(ec);
      if (!ec &&
          (e.path().filename() != "page.htm" ? size > 0 : c.inPlace && size != kOldPage.size()))
        writing = true;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::kill(pid, writing ? c.signal : SIGKILL);
  ASSERT_TRUE(writing) << "the converter never started writing";
  const Ended r = Finish(pid, errFile);

  // Ended by the signal, so a shell reports 128 + its number (130, 143, 129).
  EXPECT_FALSE(r.exited) << "exited with " << r.status << ": " << r.err;
  EXPECT_EQ(r.status, c.signal);
  EXPECT_EQ(Entries(s.dir), std::vector<std::string>{"page.htm"});
  const std::string page = ReadFile(s.page);
  if (c.inPlace) {
    // An overwrite in place is finished before the signal is let through: never a cut page.
    EXPECT_GT(page.size(), std::size_t{kLargeMiB} << 20);
    EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n");
  } else {
    EXPECT_EQ(page, kOldPage);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SaveInterrupted, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace lp

namespace lp {
namespace {

// Many jobs at once, some writing pages in place (the owner's pages in a folder of root's), some
// making new pages through temporary files, when SIGTERM comes as the large page is written in
// place: the process ends by the signal with nothing said, no temporary file is left, and every
// page is the old one or a whole new one.
TEST(SaveInterruptedJobs, EveryPageWholeAndNoTemporaryLeft) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as the pages' owner";
  const std::string& source = LargeSource();
  Scene s;
  const std::string fresh = s.tmp / "fresh";
  fs::create_directory(fresh);
  ::chown(fresh.c_str(), kOwner, kOwner);
  std::vector<std::string> args = {"-f", "-j", "8"};
  const std::string large = s.dir + "/large.txt";
  ASSERT_EQ(::link(source.c_str(), large.c_str()), 0);
  s.Page(s.dir + "/large.htm", kOwner, kOwner, 0644);
  args.push_back(large);
  std::string text;
  while (text.size() < (1 << 20)) text += kSourceWord + " at www.example.com.\n";
  for (int i = 0; i < 60; ++i) {
    const std::string name = "s" + std::to_string(i);
    WriteFile(s.dir + "/" + name + ".txt", text);
    ::chmod((s.dir + "/" + name + ".txt").c_str(), 0644);
    s.Page(s.dir + "/" + name + ".htm", kOwner, kOwner, 0644);
    args.push_back(s.dir + "/" + name + ".txt");
    WriteFile(fresh + "/" + name + ".txt", text);
    ::chown((fresh + "/" + name + ".txt").c_str(), kOwner, kOwner);
    args.push_back(fresh + "/" + name + ".txt");
  }
  const std::string errFile = s.tmp / "err.txt";
  const pid_t pid = StartConverterWith({kOwner, kOwner}, args, errFile);
  const auto deadline = Clock::now() + std::chrono::seconds(150);
  bool writing = false;
  while (!writing && Clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(s.dir + "/large.htm", ec);
    writing = !ec && size != kOldPage.size();
    if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::kill(pid, writing ? SIGTERM : SIGKILL);
  ASSERT_TRUE(writing) << "the converter never started writing the large page";
  const Ended r = Finish(pid, errFile);

  EXPECT_FALSE(r.exited) << "exited with " << r.status;
  EXPECT_EQ(r.status, SIGTERM);
  EXPECT_EQ(r.err, "");
  for (const std::string& dir : {s.dir, fresh})
    for (const std::string& name : Entries(dir)) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left in " << dir;
      if (name.size() < 4 || name.substr(name.size() - 4) != ".htm") continue;
      const std::string page = ReadFile(dir + "/" + name);
      if (page == kOldPage) continue;
      EXPECT_TRUE(page.rfind("<html>", 0) == 0 && page.size() > 9 &&
                  page.substr(page.size() - 9) == "</html>\r\n")
          << name << " is cut at " << page.size() << " bytes";
    }
}

}  // namespace
}  // namespace lp
