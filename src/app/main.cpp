// leafpress: the window program.
#include <getopt.h>
#include <signal.h>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "platform/application.h"
#include "platform/display_check.h"
#include "resources/resources.h"
#include "version.h"

namespace {

constexpr const char* kUsage = "Usage: leafpress [--help] [--version] [FILE]\n";
constexpr const char* kHelp =
    "Usage: leafpress [FILE]\n"
    "Opens the LeafPress window, which turns a plain text file (windows-1251 or UTF-8) into an\n"
    "HTML page: web and e-mail addresses become links and blank lines paragraph marks.\n"
    "\n"
    "With FILE the window starts with FILE chosen as the text file, as if it had been picked\n"
    "with \"Выбор файла\": the page beside it with '.htm' is proposed and the preview shows it.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when no display could be opened, 2 for bad\n"
    "usage.\n";

enum class Ask { kWindow, kHelp, kVersion, kUsage };

// Read before anything touches the display, so that --help, --version and a usage error work
// without one. getopt names a bad option; "--" ends the options.
Ask ReadCommandLine(int argc, char** argv, const char** file) {
  static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  // getopt's messages begin with argv[0]: the program's name, not the path it was started by.
  std::vector<char*> args(argv, argv + argc);
  std::string name = "leafpress";
  args[0] = name.data();
  opterr = 1;
  for (int c; (c = getopt_long(argc, args.data(), "hV", kOptions, nullptr)) != -1;) {
    if (c == 'h') return Ask::kHelp;
    if (c == 'V') return Ask::kVersion;
    return Ask::kUsage;
  }
  // One FILE, not "-" (the window reads no standard input) and not empty.
  if (argc - optind != 1) return argc == optind ? Ask::kWindow : Ask::kUsage;
  const std::string_view arg = args[optind];
  if (arg.empty() || arg == "-") return Ask::kUsage;
  *file = args[optind];
  return Ask::kWindow;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  switch (ReadCommandLine(argc, argv, &file)) {
    case Ask::kHelp:
      std::fputs(kHelp, stdout);
      return 0;
    case Ask::kVersion:
      std::printf("leafpress (LeafPress) %s\nLicence: MIT\n", lp::kVersion);
      return 0;
    case Ask::kUsage:
      std::fputs(kUsage, stderr);
      return 2;
    case Ask::kWindow:
      break;
  }
  if (const std::string problem = lp::SettleDisplay(); !problem.empty()) {
    std::fprintf(stderr, "leafpress: %s\n", problem.c_str());
    return 1;
  }
  // A page past the file size limit is a failed save the user is told about, not a window that
  // vanishes: the write then fails with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
  // Qt sees no arguments: FILE is ours, whatever it looks like.
  int qtArgc = 1;
  lp::Application app(qtArgc, argv);
  QApplication::setWindowIcon(lp::res::LoadIcon(QStringLiteral("MAINICON")));
  lp::Application::setTitle(QString::fromUtf8(lp::kAppTitle));
  lp::MainWindow form;
  form.show();
  if (file) {
    const QString path = QFile::decodeName(file);
    QTimer::singleShot(0, &form, [&form, path] { lp::Reported([&] { form.openFile(path); }); });
  }
  return app.exec();
}
