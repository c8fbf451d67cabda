/*
 * Sets up the QApplication subclass: the constructor installs Qt's translations and the desktop
 * identity, the title falls back to the application name until one is set, and exceptions that
 * escape event delivery or reach showException become a modal error box, with the text ended by
 * WithFullStop.
 */
#include "platform/application.h"

#include "platform/message_box.h"
#include "platform/window_system.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace lp {

namespace {
QString& TitleStore() {
  static QString title;
  return title;
}
}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  InstallQtTranslations(*this);
  SetDesktopIdentity(*this);
}

bool InstallQtTranslations(QCoreApplication& app) {
  // The translator is parented to the application, so an installed one lives as long as it does; a
  // failed load deletes it at once.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString Application::title() {
  const QString& t = TitleStore();
  // Null means never set: setTitle with an empty string shows an empty caption rather than the
  // application name.
  return t.isNull() ? QCoreApplication::applicationName() : t;
}

void Application::setTitle(const QString& title) {
  TitleStore() = title;
}

std::string WithFullStop(std::string message) {
  // Byte comparison: every byte of a multi-byte UTF-8 character sorts after '.'.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

void Application::showException(const std::exception& e) {
  ShowMessageBox(QString::fromStdString(WithFullStop(e.what())), title(), MsgKind::Error,
                 QApplication::activeWindow());
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showException(e);
    // False tells Qt the event was not handled, and the loop carries on.
    return false;
  }
}

}  // namespace lp
