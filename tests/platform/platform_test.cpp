// The platform layer: the application object's error report and Qt's translations, message
// boxes, the hourglass and the cursor table.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "convert/errors.h"
#include "platform/application.h"
#include "platform/hourglass.h"
#include "platform/message_box.h"
#include "platform/screen_cursors.h"
#include "support/modal_answers.h"

using lp::testing::ModalAnswers;

namespace {

// Throws from its event handler, as a failing handler of the window would.
class Thrower : public QObject {
public:
  std::string message;
  int handled = 0;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++handled;
    if (!message.empty()) throw lp::Error(message);
    return true;
  }
};

}  // namespace

class PlatformTest : public QObject {
  Q_OBJECT
private slots:
  void fullStopRule_data();
  void fullStopRule();
  void errorEscapingAHandlerIsReportedAndTheLoopGoesOn();
  void messageBoxes_data();
  void messageBoxes();
  void hourglassIsOneSettingNotACount();
  void cursorTableFallsBackToTheArrow();
  void qtTextsAreRussian();
};

void PlatformTest::fullStopRule_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << "Stream write error"
                          << "Stream write error.";
  QTest::newRow("full stop") << "Done."
                             << "Done.";
  QTest::newRow("closing bracket") << "failed (x)"
                                   << "failed (x)";
  QTest::newRow("hyphen") << "a -"
                          << "a -";
  QTest::newRow("space") << "trailing "
                         << "trailing ";
  QTest::newRow("slash sorts after") << "/tmp/"
                                     << "/tmp/.";
  QTest::newRow("digit") << "code 5"
                         << "code 5.";
  QTest::newRow("cyrillic") << "Ошибка"
                            << "Ошибка.";
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("quote") << "Cannot open file \"a\""
                         << "Cannot open file \"a\"";
}

void PlatformTest::fullStopRule() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(QString::fromStdString(lp::WithFullStop(message.toStdString())), shown);
}

void PlatformTest::errorEscapingAHandlerIsReportedAndTheLoopGoesOn() {
  ModalAnswers boxes;
  boxes.plan({QMessageBox::Ok, QMessageBox::Ok});
  Thrower t;
  t.message = "Cannot create file \"/x/y.htm\". No such file or directory";
  QEvent ev(QEvent::User);
  QCOMPARE(QCoreApplication::sendEvent(&t, &ev), false);
  QCOMPARE(boxes.seen.size(), 1);
  QCOMPARE(boxes.seen[0].text,
           QString("Cannot create file \"/x/y.htm\". No such file or directory."));
  QCOMPARE(boxes.seen[0].caption, QString::fromUtf8(lp::kAppTitle));
  QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
  QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  // From the event loop itself: the loop survives and serves the next event.
  t.message = "second (b)";
  QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
  QTRY_COMPARE(boxes.seen.size(), 2);
  QCOMPARE(boxes.seen[1].text, QString("second (b)"));
  t.message.clear();
  QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
  QTRY_COMPARE(t.handled, 3);
  QCOMPARE(boxes.unexpected(), 0);
}

void PlatformTest::messageBoxes_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("press");
  QTest::addColumn<int>("result");
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("buttons");
  const int yesNo = QMessageBox::Yes | QMessageBox::No;
  QTest::newRow("error") << int(lp::MsgKind::Error) << int(QMessageBox::Ok)
                         << int(lp::MsgResult::Ok) << int(QMessageBox::Critical)
                         << int(QMessageBox::Ok);
  QTest::newRow("information") << int(lp::MsgKind::Information) << int(QMessageBox::Ok)
                               << int(lp::MsgResult::Ok) << int(QMessageBox::Information)
                               << int(QMessageBox::Ok);
  QTest::newRow("question yes") << int(lp::MsgKind::Question) << int(QMessageBox::Yes)
                                << int(lp::MsgResult::Yes) << int(QMessageBox::Question) << yesNo;
  QTest::newRow("question no") << int(lp::MsgKind::Question) << int(QMessageBox::No)
                               << int(lp::MsgResult::No) << int(QMessageBox::Question) << yesNo;
  // Escape is no Yes.
  QTest::newRow("question escape") << int(lp::MsgKind::Question) << 0 << int(lp::MsgResult::No)
                                   << int(QMessageBox::Question) << yesNo;
}

void PlatformTest::messageBoxes() {
  QFETCH(int, kind);
  QFETCH(int, press);
  QFETCH(int, result);
  QFETCH(int, icon);
  QFETCH(int, buttons);
  ModalAnswers boxes;
  if (press)
    boxes.plan({QMessageBox::StandardButton(press)});
  else
    boxes.onBox([] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  const auto r = lp::ShowMessageBox(QString::fromUtf8("Строка один.\n\rLine two <b>."),
                                    QString::fromUtf8("Внимание / Error"), lp::MsgKind(kind));
  QCOMPARE(int(r), result);
  QCOMPARE(boxes.seen.size(), 1);
  QCOMPARE(boxes.seen[0].text, QString::fromUtf8("Строка один.\nLine two <b>."));
  QCOMPARE(boxes.seen[0].caption, QString::fromUtf8("Внимание / Error"));
  QCOMPARE(int(boxes.seen[0].icon), icon);
  QCOMPARE(int(boxes.seen[0].buttons), buttons);
}

void PlatformTest::hourglassIsOneSettingNotACount() {
  QVERIFY(!QGuiApplication::overrideCursor());
  lp::SetHourglass(true);
  lp::SetHourglass(true);
  QVERIFY(QGuiApplication::overrideCursor());
  QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  lp::SetHourglass(false);
  QVERIFY(!QGuiApplication::overrideCursor());
  lp::SetHourglass(false);
  QVERIFY(!QGuiApplication::overrideCursor());
}

void PlatformTest::cursorTableFallsBackToTheArrow() {
  QCOMPARE(lp::screen::Cursor(7).shape(), Qt::ArrowCursor);
  lp::screen::SetCursor(7, QCursor(Qt::CrossCursor));
  QCOMPARE(lp::screen::Cursor(7).shape(), Qt::CrossCursor);
}

void PlatformTest::qtTextsAreRussian() {
  // The application object has installed Qt's translations: standard buttons speak Russian.
  QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
  QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text(), QString::fromUtf8("&Да"));
  QCOMPARE(buttons.button(QDialogButtonBox::No)->text(), QString::fromUtf8("&Нет"));
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("Отмена"));
}

int main(int argc, char** argv) {
  lp::Application app(argc, argv);
  lp::Application::setTitle(QString::fromUtf8(lp::kAppTitle));
  PlatformTest tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "platform_test.moc"
