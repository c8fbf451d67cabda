// leafpress: the window program.
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <string_view>

#include "app/main_window.h"
#include "platform/application.h"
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
    "Exit status: 0 when the window was closed, 2 for bad usage.\n";

enum class Ask { kWindow, kHelp, kVersion, kUsage };

// Read before anything touches the display, so that --help, --version and a usage error work
// without one. "--" ends the options.
Ask ReadCommandLine(int argc, char** argv, const char** file) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      return Ask::kHelp;
    } else if (options && (arg == "-V" || arg == "--version")) {
      return Ask::kVersion;
    } else if ((options && arg.starts_with('-')) || arg.empty() || *file) {
      return Ask::kUsage;
    } else {
      *file = argv[i];
    }
  }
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
