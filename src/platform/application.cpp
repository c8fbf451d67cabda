#include "platform/application.h"

#include "platform/message_box.h"

namespace lp {

namespace {
QString& TitleStore() {
  static QString title;
  return title;
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

QString Application::Title() {
  const QString& t = TitleStore();
  return t.isNull() ? QCoreApplication::applicationName() : t;
}

void Application::SetTitle(const QString& title) {
  TitleStore() = title;
}

std::string WithFullStop(std::string message) {
  // Byte comparison: every byte of a multi-byte UTF-8 character sorts after '.'.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

void Application::ShowException(const std::exception& e) {
  ShowMessageBox(QString::fromStdString(WithFullStop(e.what())), Title(), MsgKind::Error,
                 QApplication::activeWindow());
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

}  // namespace lp
