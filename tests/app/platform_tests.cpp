// The platform layer and the window controls.
#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "controls/picture.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"
#include "convert/errors.h"
#include "modal_boxes.h"
#include "platform/application.h"
#include "platform/hourglass.h"
#include "platform/message_box.h"
#include "platform/screen_cursors.h"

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

class PlatformTests : public QObject {
  Q_OBJECT
private slots:
  void fullStopRule_data();
  void fullStopRule();
  void errorEscapingAHandlerIsReportedAndTheLoopGoesOn();
  void messageBoxes_data();
  void messageBoxes();
  void hourglassIsOneSettingNotACount();
  void cursorTableFallsBackToTheArrow();
  void xpButtonKeysAndAccelerator();
  void xpLabelSizesItselfToItsCaption();
  void roundButtonIsADiscBoundToItsAction();
  void pictureLeavesOutItsBottomLeftColour();
};

void PlatformTests::fullStopRule_data() {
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

void PlatformTests::fullStopRule() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(QString::fromStdString(lp::WithFullStop(message.toStdString())), shown);
}

void PlatformTests::errorEscapingAHandlerIsReportedAndTheLoopGoesOn() {
  ModalBoxes boxes;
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

void PlatformTests::messageBoxes_data() {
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

void PlatformTests::messageBoxes() {
  QFETCH(int, kind);
  QFETCH(int, press);
  QFETCH(int, result);
  QFETCH(int, icon);
  QFETCH(int, buttons);
  ModalBoxes boxes;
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

void PlatformTests::hourglassIsOneSettingNotACount() {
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

void PlatformTests::cursorTableFallsBackToTheArrow() {
  QCOMPARE(lp::screen::Cursor(7).shape(), Qt::ArrowCursor);
  lp::screen::SetCursor(7, QCursor(Qt::CrossCursor));
  QCOMPARE(lp::screen::Cursor(7).shape(), Qt::CrossCursor);
}

void PlatformTests::xpButtonKeysAndAccelerator() {
  QWidget window;
  auto* b = new lp::XPButton(&window);
  auto* other = new lp::XPButton(&window);
  other->move(0, 40);
  b->setText(QString::fromUtf8("&Файл HTML ..."));
  QSignalSpy clicks(b, &QAbstractButton::clicked);
  auto altEf = [&] {
    QTest::sendKeyEvent(QTest::Click, &window, Qt::Key(QChar(u'Ф').unicode()), QString(u'ф'),
                        Qt::AltModifier);
  };
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  b->setFocus();
  QTest::keyClick(b, Qt::Key_Return);
  QTest::keyClick(b, Qt::Key_Space);
  QCOMPARE(clicks.size(), 2);
  other->setFocus();
  altEf();
  QTRY_COMPARE(clicks.size(), 3);  // the accelerator clicks after a short animation
  b->setEnabled(false);
  QTest::mouseClick(b, Qt::LeftButton);
  altEf();
  QTest::qWait(300);
  QCOMPARE(clicks.size(), 3);
}

void PlatformTests::xpLabelSizesItselfToItsCaption() {
  lp::XPLabel label;
  label.setCaption(QString::fromUtf8("Жду команды:"));
  const QSize text = label.fontMetrics().size(0, label.caption());
  QCOMPARE(label.size(), text + QSize(1, 1));
  label.setCaption(QString::fromUtf8("Процесс конвертации ..."));
  QVERIFY(label.width() > text.width() + 1);
  QFont big = label.font();
  big.setPixelSize(30);
  label.setFont(big);
  QCOMPARE(label.size(), label.fontMetrics().size(0, label.caption()) + QSize(1, 1));
}

void PlatformTests::roundButtonIsADiscBoundToItsAction() {
  lp::RoundButton b;
  b.resize(49, 49);
  b.show();
  QVERIFY(b.mask().contains(QPoint(24, 24)));
  QVERIFY(!b.mask().contains(QPoint(1, 1)));
  QVERIFY(!b.mask().contains(QPoint(47, 47)));

  QAction text(QStringLiteral("TEXT"));
  QAction html(QStringLiteral("HTML"));
  QSignalSpy textRuns(&text, &QAction::triggered);
  QSignalSpy htmlRuns(&html, &QAction::triggered);
  b.setAction(&text);
  QCOMPARE(b.text(), QStringLiteral("TEXT"));
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(24, 24));
  b.setAction(&html);
  QCOMPARE(b.text(), QStringLiteral("HTML"));
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(24, 24));
  // A double click counts as a further press.
  QTest::mouseDClick(&b, Qt::LeftButton, {}, QPoint(24, 24));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(24, 24));
  QCOMPARE(textRuns.size(), 1);
  QCOMPARE(htmlRuns.size(), 2);
  html.setText(QStringLiteral("PAGE"));
  QCOMPARE(b.text(), QStringLiteral("PAGE"));
}

void PlatformTests::pictureLeavesOutItsBottomLeftColour() {
  QImage image(4, 3, QImage::Format_Indexed8);
  image.setColorTable({qRgb(192, 192, 192), qRgb(128, 128, 0), qRgb(255, 255, 255)});
  image.fill(1);
  image.setPixel(0, 2, 0);  // bottom-left: the key
  image.setPixel(3, 0, 0);
  image.setPixel(0, 0, 2);  // top-left is not what counts
  lp::Picture picture;
  picture.setPicture(image, true);
  const QImage shown = picture.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(qAlpha(shown.pixel(0, 2)), 0);
  QCOMPARE(qAlpha(shown.pixel(3, 0)), 0);
  QCOMPARE(shown.pixel(0, 0), qRgb(255, 255, 255));
  QCOMPARE(shown.pixel(2, 1), qRgb(128, 128, 0));
  picture.setPicture(image, false);
  QCOMPARE(picture.pixmap().toImage().convertToFormat(QImage::Format_ARGB32).pixel(0, 2),
           qRgb(192, 192, 192));
}

int main(int argc, char** argv) {
  lp::Application app(argc, argv);
  lp::Application::SetTitle(QString::fromUtf8(lp::kAppTitle));
  PlatformTests tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "platform_tests.moc"
