#pragma once
// The application object: its title and the default error report for exceptions that escape
// an event handler.
#include <QApplication>
#include <QString>
#include <exception>
#include <string>

namespace lp {

inline constexpr const char* kAppTitle = "|  LEAFPRESS |";

class Application : public QApplication {
  Q_OBJECT
public:
  Application(int& argc, char** argv);

  // Shown on the error boxes of the default error report.
  static QString title();
  static void setTitle(const QString& title);

  // The default error report: a modal error box with the message, captioned with the title.
  static void showException(const std::exception& e);

  // Any std::exception escaping a handler is reported and the event loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// Installs Qt's own Russian translations (the texts of standard buttons and file dialogs), so
// that they speak the window's language; false when they are not installed.
bool InstallQtTranslations(QCoreApplication& app);

// Runs f; a std::exception it throws goes to the default error report instead of on.
template <class F>
void Reported(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Application::showException(e);
  }
}

// The message as the error report shows it: a full stop is added when the last character
// sorts after ".".
std::string WithFullStop(std::string message);

}  // namespace lp
