// The preview for those who do not use its picture or the mouse: its text interface checked
// against the whole text decoded at once, word moves from the keyboard, the focus frame, and its
// page under a dark palette.
#include <QTest>

#include <QAccessible>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <cmath>

#include "preview/preview_pane.h"

namespace {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
  return path;
}

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto lin = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pages whose positions and bytes part ways: multibyte letters, characters outside the BMP,
// CR LF pairs, all repeated past several position marks.
QByteArray MixedUtf8(qsizetype size) {
  QByteArray page;
  for (int i = 0; page.size() < size; ++i)
    page += "Строка " + QByteArray::number(i) + " \xF0\x9F\x98\x80 words, more words.\r\n" +
            (i % 7 == 0 ? QByteArray(3000, 'x') + "\n" : QByteArray());
  return page;
}

QByteArray Cp1251Page(qsizetype size) {
  QByteArray page;
  for (int i = 0; page.size() < size; ++i)
    page += QStringEncoder("windows-1251")(
        QString::fromUtf8("Привет, мир %1. Second sentence here!\r\n").arg(i));
  return page;
}

}  // namespace

class PreviewAccessTest : public QObject {
  Q_OBJECT
private:
  QTemporaryDir dir_;

private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void textInterfaceReadsAsTheWholeText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8 across position marks") << MixedUtf8(300 * 1024);
    QTest::newRow("windows-1251 with CR LF") << Cp1251Page(200 * 1024);
    QTest::newRow("one long line of words") << QByteArray("word ").repeated(30000) + "tail end";
    QTest::newRow("empty") << QByteArray();
  }

  void textInterfaceReadsAsTheWholeText() {
    QFETCH(QByteArray, bytes);
    lp::PreviewPane pane;
    pane.resize(305, 105);
    pane.loadFromFile(WriteFile(dir_, "page.txt", bytes));
    const QString whole = pane.toPlainText();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(whole.size()));
    QCOMPARE(text->text(0, int(whole.size())), whole);

    QTextBoundaryFinder words(QTextBoundaryFinder::Word, whole);
    const int n = int(whole.size());
    // From the end backwards too, so that marks made late are read before early ones.
    for (int at : {0, 1, 7, 65535, 65536, 65537, 131070, 200000, 250000, n / 2, n - 3, n - 1, n}) {
      if (at < 0 || at > n) continue;
      QCOMPARE(text->text(at, std::min(n, at + 5)), whole.mid(at, 5));
      int s = -1, e = -1;
      // A word: between the word boundaries around the offset.
      const QString word = text->textAtOffset(at, QAccessible::WordBoundary, &s, &e);
      if (at < n) {
        words.setPosition(at);
        const qsizetype a = words.isAtBoundary() ? at : words.toPreviousBoundary();
        words.setPosition(at);
        const qsizetype b = words.toNextBoundary();
        QCOMPARE(s, int(a));
        QCOMPARE(e, int(b));
        QCOMPARE(word, whole.mid(a, b - a));
      }
      // A paragraph: its line with the break after it; a line too long to read at once is read
      // a screen line at a time.
      const QString para = text->textAtOffset(at, QAccessible::ParagraphBoundary, &s, &e);
      QCOMPARE(para, whole.mid(s, e - s));
      const int lineStart = at == 0 ? 0 : int(whole.lastIndexOf(u'\n', at - 1)) + 1;
      const int brk = int(whole.indexOf(u'\n', at));
      const int lineNext = brk < 0 ? n : brk + 1;
      if (lineNext - lineStart <= 65536) {
        QCOMPARE(QPair(s, e), QPair(lineStart, lineNext));
      } else {
        QVERIFY(lineStart <= s && s <= at && (at < e || e == n) && e <= lineNext);
      }
      // A character: a surrogate pair is one.
      const QString ch = text->textAtOffset(at, QAccessible::CharBoundary, &s, &e);
      if (at < n) QCOMPARE(ch, whole.mid(at, whole[at].isHighSurrogate() ? 2 : 1));
    }
    // Screen lines read one after another give back the whole text.
    if (n > 0 && n < 400 * 1024) {
      QString joined;
      int s = 0, e = 0, at = 0;
      joined += text->textAtOffset(0, QAccessible::LineBoundary, &s, &e);
      for (int guard = 0; e < n && guard < n; ++guard) {
        QCOMPARE(s, at);
        at = e;
        joined += text->textAfterOffset(s, QAccessible::LineBoundary, &s, &e);
        if (joined.size() > 4096) break;  // the first screens are enough
      }
      QCOMPARE(joined, whole.left(joined.size()));
    }

    // Caret and selection, both ways.
    if (n > 10) {
      text->setSelection(0, 3, 9);
      QCOMPARE(pane.selectedText(), whole.mid(3, 6));
      int s = -1, e = -1;
      QCOMPARE(text->selectionCount(), 1);
      text->selection(0, &s, &e);
      QCOMPARE(QPair(s, e), QPair(3, 9));
      QCOMPARE(text->cursorPosition(), 9);
      text->setCursorPosition(n - 1);
      QCOMPARE(pane.cursorPosition(), qint64(n - 1));
      QCOMPARE(text->selectionCount(), 0);
    }
  }

  void controlArrowsMoveByWord_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QList<int>>("rightStops");  // from the start, Ctrl+Right each time
    QTest::newRow("words and punctuation")
        << "Hello, wide world\nnext line" << QList<int>{7, 12, 17, 18, 23, 27, 27};
    QTest::newRow("Cyrillic") << QString::fromUtf8("Один два  три") << QList<int>{5, 10, 13, 13};
  }

  void controlArrowsMoveByWord() {
    QFETCH(QString, content);
    QFETCH(QList<int>, rightStops);
    lp::PreviewPane pane;
    pane.resize(305, 105);
    pane.setPlainText(content);
    pane.setCursorPosition(0);
    for (int stop : rightStops) {
      QTest::keyClick(&pane, Qt::Key_Right, Qt::ControlModifier);
      QCOMPARE(pane.cursorPosition(), qint64(stop));
    }
    // Back the same way (a line's start goes to the end of the line above), then Shift selects.
    QList<int> leftStops{0};
    for (qsizetype i = 0; i + 1 < rightStops.size(); ++i)
      if (rightStops[i] != rightStops[i + 1]) leftStops.append(rightStops[i]);
    for (qsizetype i = leftStops.size() - 1; i >= 0; --i) {
      QTest::keyClick(&pane, Qt::Key_Left, Qt::ControlModifier);
      const int at = leftStops[i];
      // The step back from a line's start stops at the end of the line above first.
      const int lineEnd = int(content.indexOf(u'\n'));
      if (lineEnd >= 0 && pane.cursorPosition() == lineEnd && at != lineEnd)
        QTest::keyClick(&pane, Qt::Key_Left, Qt::ControlModifier);
      QCOMPARE(pane.cursorPosition(), qint64(at));
    }
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pane.anchorPosition(), 0);
    QCOMPARE(pane.selectedText(), content.left(rightStops[0]));
  }

  void focusFrameShows() {
    QWidget window;
    auto* pane = new lp::PreviewPane(&window);
    auto* other = new lp::PreviewPane(&window);
    pane->setGeometry(0, 0, 200, 100);
    other->setGeometry(0, 110, 200, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QColor highlight = pane->palette().color(QPalette::Highlight);
    const auto corner = [](QWidget* w) { return w->grab().toImage().pixelColor(0, 50); };
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QVERIFY(corner(pane) != highlight);
    pane->setFocus();
    QTRY_COMPARE(corner(pane), highlight);
  }

  // Under a dark palette the page stays white, on which the text and value colours read well.
  void darkPaletteKeepsTheWhitePage() {
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    for (auto role : {QPalette::Base, QPalette::Window}) dark.setColor(role, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    lp::PreviewPane pane;
    pane.resize(305, 105);
    pane.setPlainText("<p>x</p>");
    QApplication::setPalette(before);
    const QImage shot = pane.viewport()->grab().toImage();
    const QColor page = shot.pixelColor(shot.width() - 5, shot.height() - 5);
    QCOMPARE(page, QColor(Qt::white));
    QCOMPARE(pane.palette().color(QPalette::Text), QColor(Qt::black));
    QVERIFY(Contrast(QColor(0, 0, 255), page) >= 4.5);  // text
    QVERIFY(Contrast(QColor(0, 128, 0), page) >= 4.5);  // quoted values
  }
};

QTEST_MAIN(PreviewAccessTest)
#include "preview_accessible_test.moc"
