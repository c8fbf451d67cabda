// The window's custom-painted controls: keys, sizes, shapes and transparency.
#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include "controls/picture.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"

class ControlsTest : public QObject {
  Q_OBJECT
private slots:
  void xpButtonKeysAndAccelerator();
  void xpLabelSizesItselfToItsCaption();
  void roundButtonIsADiscBoundToItsAction();
  void pictureLeavesOutItsBottomLeftColour();
};

// Return and Space each click the focused button once, so two clicks are counted. Alt plus the
// letter after '&' then clicks it while another button has focus. Once it is disabled, neither a
// mouse click nor the accelerator adds a click.
void ControlsTest::xpButtonKeysAndAccelerator() {
  QWidget window;
  auto* b = new lp::XPButton(&window);
  // A second button takes the focus, so the accelerator is shown to work without focus on b. It is
  // moved so the two do not overlap.
  auto* other = new lp::XPButton(&window);
  other->move(0, 40);
  b->setText(QString::fromUtf8("&Файл HTML ..."));
  QSignalSpy clicks(b, &QAbstractButton::clicked);
  auto altEf = [&] {
    // The key goes to the window, not the button. Its key code is the code point of upper-case Ф
    // and its text is lower-case ф.
    QTest::sendKeyEvent(QTest::Click, &window, Qt::Key(QChar(u'Ф').unicode()), QString(u'ф'),
                        Qt::AltModifier);
  };
  window.show();
  window.activateWindow();
  // Key clicks reach the focused widget only once the window is active.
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
  // This gives any delayed accelerator click the same time to fire before the count is checked as
  // unchanged.
  QTest::qWait(300);
  QCOMPARE(clicks.size(), 3);
}

// The label's size is the font-metrics size of its caption plus one pixel each way. It is
// recomputed when the caption or the font changes.
void ControlsTest::xpLabelSizesItselfToItsCaption() {
  lp::XPLabel label;
  label.setCaption(QString::fromUtf8("Жду команды:"));
  const QSize text = label.fontMetrics().size(0, label.caption());
  QCOMPARE(label.size(), text + QSize(1, 1));
  label.setCaption(QString::fromUtf8("Процесс конвертации ..."));
  // This is compared with the old caption's width, so a longer caption must widen the label.
  QVERIFY(label.width() > text.width() + 1);
  QFont big = label.font();
  big.setPixelSize(30);
  label.setFont(big);
  QCOMPARE(label.size(), label.fontMetrics().size(0, label.caption()) + QSize(1, 1));
}

void ControlsTest::roundButtonIsADiscBoundToItsAction() {
  lp::RoundButton b;
  // An odd size puts the centre on a whole pixel: (49-1)/2 = 24.
  b.resize(49, 49);
  b.show();
  // The centre lies inside the mask, and two points near opposite corners lie outside it, as for a
  // disc.
  QVERIFY(b.mask().contains(QPoint(24, 24)));
  QVERIFY(!b.mask().contains(QPoint(1, 1)));
  QVERIFY(!b.mask().contains(QPoint(47, 47)));

  QAction text(QStringLiteral("TEXT"));
  QAction html(QStringLiteral("HTML"));
  QSignalSpy textRuns(&text, &QAction::triggered);
  QSignalSpy htmlRuns(&html, &QAction::triggered);
  // The button takes its text from the bound action. A click triggers only the action bound at
  // that moment.
  b.setAction(&text);
  QCOMPARE(b.text(), QStringLiteral("TEXT"));
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(24, 24));
  b.setAction(&html);
  QCOMPARE(b.text(), QStringLiteral("HTML"));
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(24, 24));
  // A double click counts as a further press.
  QTest::mouseDClick(&b, Qt::LeftButton, {}, QPoint(24, 24));
  // This completes the double click. It adds one html trigger to the earlier click, giving html 2
  // and text 1.
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(24, 24));
  QCOMPARE(textRuns.size(), 1);
  QCOMPARE(htmlRuns.size(), 2);
  // The button follows later text changes of its action without another setAction.
  html.setText(QStringLiteral("PAGE"));
  QCOMPARE(b.text(), QStringLiteral("PAGE"));
}

// With the flag set, every pixel with the bottom-left pixel's colour becomes transparent, wherever
// it lies.
void ControlsTest::pictureLeavesOutItsBottomLeftColour() {
  // In an indexed image, pixel values are indices into the three-entry colour table.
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
  // (3,0) has index 0, the same as the key, so it is cleared too even though it is not in the
  // corner.
  QCOMPARE(qAlpha(shown.pixel(3, 0)), 0);
  QCOMPARE(shown.pixel(0, 0), qRgb(255, 255, 255));
  QCOMPARE(shown.pixel(2, 1), qRgb(128, 128, 0));
  // With the flag off, the key colour stays opaque.
  picture.setPicture(image, false);
  QCOMPARE(picture.pixmap().toImage().convertToFormat(QImage::Format_ARGB32).pixel(0, 2),
           qRgb(192, 192, 192));
}

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
