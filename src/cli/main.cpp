// leafpress-convert: the conversion run of the window program, for scripts and batch use.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/console_host.h"
#include "convert/conversion_run.h"
#include "convert/memory.h"
#include "convert/paths.h"

namespace {

constexpr const char* kName = "leafpress-convert";
constexpr std::int64_t kBarFromBytes = 4 << 20;

constexpr const char* kHelp =
    "Usage: leafpress-convert [-f|--force] [-o DEST] SOURCE...\n"
    "Turns plain text files (windows-1251) into HTML pages: web and e-mail addresses become\n"
    "links and blank lines paragraph marks.\n"
    "\n"
    "  -o DEST        write the page to DEST (one SOURCE only); '-' writes it to standard\n"
    "                 output. Without it, each SOURCE goes to its own name with '.htm'.\n"
    "  -f, --force    overwrite an existing page without asking\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "An existing page is overwritten only with --force or when the question on the terminal\n"
    "is answered 'y'. Exit status: 0 when every SOURCE was converted, 1 when any was refused\n"
    "or failed, 2 for bad usage.\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, problem.c_str(), kName);
  return 2;
}

void Fail(const std::string& message) {
  lp::cli::PrintLine(std::string(kName) + ": " + message);
}

bool WantsBar(const std::string& source) {
  struct stat st;
  return ::isatty(STDERR_FILENO) && ::stat(lp::Trim(source).c_str(), &st) == 0 &&
         st.st_size > kBarFromBytes;
}

// One run through the console host; true when the page was written.
bool Convert(const std::string& source, const std::string& dest, bool force) {
  lp::RunPaths paths;
  lp::cli::ConsoleHost host(paths, source, dest, force, WantsBar(source));
  try {
    lp::RunConversion(host, paths);
  } catch (const std::bad_alloc&) {
    Fail("Out of memory");
    return false;
  } catch (const std::exception& e) {
    Fail(e.what());
    return false;
  }
  if (!host.converted()) Fail(source + ": not converted");
  return host.converted();
}

bool CopyToStdout(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w =
          ::write(STDOUT_FILENO, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  ::close(fd);
  return ok;
}

// The page is written by the same run to a private folder, then copied out, so that standard
// output gets the very bytes a file would.
bool ConvertToStdout(const std::string& source) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/leafpress.XXXXXX";
  if (!::mkdtemp(dir.data())) {
    Fail("Cannot create file \"" + lp::ExpandFileName(dir) + "\". " + std::strerror(errno));
    return false;
  }
  const std::string page = dir + "/page.htm";
  bool ok = Convert(source, page, true);
  if (ok && !CopyToStdout(page)) {
    Fail("Stream write error");
    ok = false;
  }
  ::unlink(page.c_str());
  ::rmdir(dir.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  bool haveDest = false;
  std::string dest;
  std::vector<std::string> sources;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options || arg.size() < 2 || arg[0] != '-') {
      sources.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-f" || arg == "--force") {
      force = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("%s %s\n", kName, LP_VERSION);
      return 0;
    } else if (arg.rfind("-o", 0) == 0) {
      if (haveDest) return UsageError("-o given twice");
      if (arg.size() > 2) {
        dest = arg.substr(2);
      } else if (i + 1 < argc) {
        dest = argv[++i];
      } else {
        return UsageError("-o needs a destination");
      }
      if (dest.empty()) return UsageError("-o needs a destination");
      haveDest = true;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (sources.empty()) return UsageError("no SOURCE given");
  if (haveDest && sources.size() > 1) return UsageError("-o takes one SOURCE only");

  lp::KeepFreedMemory();

  // A closed pipe is reported as a write failure, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  bool all = true;
  for (const std::string& source : sources)
    all = (haveDest && dest == "-" ? ConvertToStdout(source) : Convert(source, dest, force)) && all;
  return all ? 0 : 1;
}
