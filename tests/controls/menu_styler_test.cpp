// The styled popup menu, read back from its pixels.
#include "controls/menu_styler.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <memory>

namespace {

// The highlight differs from both gutter and body, so a sampled pixel shows which fill was
// painted.
const QColor kSelected(0xFF, 0xFF, 0x00);
const QColor kGutter(0x20, 0x60, 0xA0);  // unlike the body, so the strip can be told apart
const QColor kBody(0xC0, 0xDC, 0xC0);

// Pixels compared by value, whatever colour model they were made with.
QColor Px(const QImage& img, int x, int y) {
  // QColor built from a QRgb ignores the alpha byte, so grabbed pixels compare equal to opaque
  // constants.
  return QColor(img.pixel(x, y));
}
QColor Px(const QImage& img, const QPoint& p) {
  return Px(img, p.x(), p.y());
}

// Darkest grey level and number of the pixels of r that differ from every given colour.
struct Ink {
  // This starts above any qGray value (0–255), so it stays 256 when the region holds no ink.
  int darkest = 256;
  int count = 0;
};
// The loop walks r inclusively, from top to bottom and left to right. A pixel whose rgb matches
// any background colour is skipped; each other pixel counts and can lower darkest.
Ink InkIn(const QImage& img, const QRect& r, std::initializer_list<QColor> background) {
  Ink ink;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = Px(img, x, y);
      bool bg = false;
      for (const QColor& b : background) bg = bg || c.rgb() == b.rgb();
      if (bg) continue;
      ++ink.count;
      ink.darkest = std::min(ink.darkest, qGray(c.rgb()));
    }
  return ink;
}

}  // namespace

class MenuStylerTest : public QObject {
  Q_OBJECT

private slots:
  // init runs before each test slot and cleanup after it, so every test gets a freshly styled,
  // popped-up menu.
  void init();
  void cleanup();
  void entriesGutterAndSelection();
  void textShortcutAndDisabled();
  void separatorLine();
  void fontAndSize();
  void detachOnDestruction();

private:
  QImage render();

  // cleanup resets the styler before the menu, so the styler detaches from a menu that still
  // exists.
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<lp::MenuStyler> styler_;
  // These point to actions the menu owns; they are valid only while menu_ lives.
  QAction* copy_ = nullptr;
  QAction* separator_ = nullptr;
  QAction* disabled_ = nullptr;
  QFont originalFont_;
};

void MenuStylerTest::init() {
  menu_ = std::make_unique<QMenu>();
  copy_ = menu_->addAction(QString::fromUtf8("Копирование"));
  copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  separator_ = menu_->addSeparator();
  disabled_ = menu_->addAction("Paste");
  disabled_->setEnabled(false);
  // The font is taken before attach, which changes it to Arial 8. detachOnDestruction compares
  // against this value.
  originalFont_ = menu_->font();

  styler_ = std::make_unique<lp::MenuStyler>();
  styler_->setSelectedColor(kSelected);
  styler_->setGutterColor(kGutter);
  styler_->setMenuColor(kBody);
  styler_->setFontName("Arial");
  styler_->setFontSize(8);
  styler_->attach(menu_.get());
  menu_->popup(QPoint(40, 40));
  // Grabs and action geometries are read only after the popup is exposed and laid out.
  QVERIFY(QTest::qWaitForWindowExposed(menu_.get()));
}

void MenuStylerTest::cleanup() {
  styler_.reset();
  menu_.reset();
}

QImage MenuStylerTest::render() {
  QImage img = menu_->grab().toImage();
  img.setDevicePixelRatio(1);
  return img;
}

void MenuStylerTest::entriesGutterAndSelection() {
  // Clearing the active action leaves every row unhighlighted.
  menu_->setActiveAction(nullptr);
  QImage img = render();
  const QRect d = menu_->actionGeometry(disabled_);
  QCOMPARE(Px(img, d.left() + 2, d.center().y()), kGutter);
  // Columns left to left+kGutterWidth-1 are gutter, so the last gutter column holds kGutter and
  // the column two further on holds body colour.
  QCOMPARE(Px(img, d.left() + lp::MenuStyler::kGutterWidth - 1, d.top()), kGutter);
  QCOMPARE(Px(img, d.left() + lp::MenuStyler::kGutterWidth + 1, d.top()), kBody);
  QCOMPARE(Px(img, d.right() - 1, d.bottom()), kBody);

  menu_->setActiveAction(copy_);
  img = render();
  const QRect c = menu_->actionGeometry(copy_);
  // These six points lie on the one-pixel outline of the highlighted row: its corners and the
  // midpoints of its top and left edges.
  for (const QPoint& p : {c.topLeft(), c.topRight(), c.bottomLeft(), c.bottomRight(),
                          QPoint(c.center().x(), c.top()), QPoint(c.left(), c.center().y())})
    QCOMPARE(Px(img, p), QColor(Qt::black));
  // The highlight covers the gutter as well as the body.
  QCOMPARE(Px(img, c.left() + 2, c.top() + 2), kSelected);  // over the gutter too
  QCOMPARE(Px(img, c.right() - 2, c.bottom() - 1), kSelected);
  // Only the highlighted entry changes.
  QCOMPARE(Px(img, d.left() + 2, d.center().y()), kGutter);
}

void MenuStylerTest::textShortcutAndDisabled() {
  menu_->setActiveAction(nullptr);
  const QImage img = render();
  const QRect c = menu_->actionGeometry(copy_);
  const QRect d = menu_->actionGeometry(disabled_);
  // The label must start at this column, past the gutter.
  const int gutterEnd = c.left() + lp::MenuStyler::kGutterWidth;

  // Black label after the gutter, nothing written on the gutter.
  QCOMPARE(InkIn(img, QRect(c.left(), c.top(), lp::MenuStyler::kGutterWidth, c.height()), {kGutter})
               .count,
           0);
  // This 40-pixel strip just past the gutter holds the start of the label. A darkest level under
  // 60 means near-black text.
  const Ink label = InkIn(img, QRect(gutterEnd, c.top(), 40, c.height()), {kBody});
  QVERIFY(label.count > 0);
  QVERIFY(label.darkest < 60);
  // "Ctrl+C" sits against the right edge.
  const Ink shortcut = InkIn(img, QRect(c.right() - 25, c.top(), 20, c.height()), {kBody});
  QVERIFY(shortcut.count > 0);
  QVERIFY(shortcut.darkest < 60);

  // A disabled entry is written in grey: ink, but nothing near black.
  const Ink grey =
      InkIn(img, QRect(gutterEnd, d.top(), d.width() - lp::MenuStyler::kGutterWidth, d.height()),
            {kBody});
  QVERIFY(grey.count > 0);
  // The message prints the measured level if it falls outside the grey band.
  QVERIFY2(grey.darkest >= 110 && grey.darkest <= 140, qPrintable(QString::number(grey.darkest)));
}

// A separator is a line in the palette's Dark colour across the row's middle, with body colour
// above it and the gutter still at its left. Its row is shorter than an entry's.
void MenuStylerTest::separatorLine() {
  const QImage img = render();
  const QRect s = menu_->actionGeometry(separator_);
  // Going through rgb() drops alpha, matching how Px builds its colours.
  const QColor shadow(menu_->palette().color(QPalette::Dark).rgb());
  const int x = s.left() + lp::MenuStyler::kGutterWidth + 10;
  QCOMPARE(Px(img, x, s.center().y()), shadow);
  QCOMPARE(Px(img, s.right() - 4, s.center().y()), shadow);
  QCOMPARE(Px(img, x, s.top()), kBody);
  QCOMPARE(Px(img, s.left() + 2, s.center().y()), kGutter);
  QVERIFY(s.height() < menu_->actionGeometry(copy_).height());
}

void MenuStylerTest::fontAndSize() {
  QCOMPARE(menu_->font().family(), QString("Arial"));
  QCOMPARE(menu_->font().pointSize(), 8);
  const QRect c = menu_->actionGeometry(copy_);
  QVERIFY(c.height() >= QFontMetrics(menu_->font()).height());
  // Room for the gutter, the label and the shortcut side by side.
  const QFontMetrics fm(menu_->font());
  // The width must hold the gutter, the label and the shortcut, plus at least 16 pixels between
  // and around them.
  QVERIFY(c.width() >= lp::MenuStyler::kGutterWidth + fm.horizontalAdvance(copy_->text()) +
                           fm.horizontalAdvance("Ctrl+C") + 16);
}

void MenuStylerTest::detachOnDestruction() {
  QStyle* styled = menu_->style();
  // attach gives the menu its own style instead of the application's.
  QVERIFY(styled != QApplication::style());
  styler_.reset();
  // Destroying the styler puts back the application style and the font saved before attach.
  QCOMPARE(menu_->style(), QApplication::style());
  QCOMPARE(menu_->font(), originalFont_);
  QVERIFY(!menu_->grab().isNull());  // still paints with the style gone

  // A menu that goes first is simply forgotten.
  auto styler = std::make_unique<lp::MenuStyler>();
  auto gone = std::make_unique<QMenu>();
  styler->attach(gone.get());
  // The menu is destroyed before its styler. The styler's destruction afterwards must not touch
  // it.
  gone.reset();
  styler.reset();
}

QTEST_MAIN(MenuStylerTest)
#include "menu_styler_test.moc"
