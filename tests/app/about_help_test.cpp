// The About box and the help window: texts, looks, placement, keys and ownership.
#include "app/about_box.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "platform/window_placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

#include "support/modal_answers.h"

namespace {

const QString kDedication = QString::fromUtf8(
    "Посвящается всем програмистам, оставшимся в\nживых после бессонных ночей, километров\n"
    "выкуренных сигарет и эшелонов выпитого пива.");
const QString kSystemInfo = QStringLiteral("LeafPress 1.0\nQt 6");
const QString kAboutCaption = QString::fromUtf8("О программе  |  LEAFPRESS |");
const QString kHelpText = QString::fromUtf8(
    "Очень простая утилита преобразования текста в HTML.\nThe very simple utility of "
    "transformation(conversion) of the text in HTML.");

// Under a window manager (the caller says so) waits until it has framed the window, so that a
// window not framed yet cannot pass for one of the right outer size.
bool WaitForFrame(QWidget* w) {
  if (!qEnvironmentVariableIsSet("LP_EXPECT_FRAMES")) return true;
  return QTest::qWaitFor([w] { return lp::AnnouncedFrame(w).has_value(); }, 5000);
}

// The window's outer rectangle, frame included, as the window manager has announced it.
QRect Outer(const QWidget* w) {
  return w->geometry().marginsAdded(lp::FrameMargins(w));
}

QString Placement(const QWidget* w, const QWidget* main) {
  const QRect r = Outer(w);
  const QPoint d = r.center() - main->frameGeometry().center();
  return QString("%1x%2, %3,%4 off centre").arg(r.width()).arg(r.height()).arg(d.x()).arg(d.y());
}

// Outer size as given (a side <= 0 is not looked at), centred within 2 pixels, and so it stays.
bool Placed(const QWidget* w, const QWidget* main, QSize outer) {
  const QRect r = Outer(w);
  return (outer.width() <= 0 || r.width() == outer.width()) && r.height() == outer.height() &&
         (r.center() - main->frameGeometry().center()).manhattanLength() <= 2;
}

// The window manager's last word on a new window is the focus it gives it: once the window is
// active, it is still where it was placed, and every move reported since left it there.
bool SettledWhere(QWidget* w, const QWidget* main, QSize outer) {
  struct MoveWatch : QObject {
    std::function<bool()> placed;
    bool movedAway = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Move || e->type() == QEvent::Resize) movedAway |= !placed();
      return false;
    }
  } watch;
  watch.placed = [&] { return Placed(w, main, outer); };
  w->installEventFilter(&watch);
  const bool active = QTest::qWaitForWindowActive(w);
  w->removeEventFilter(&watch);
  if (!active) qWarning("the window was never made active");
  if (watch.movedAway)
    qWarning("moved away after it was placed: %s", qPrintable(Placement(w, main)));
  return active && !watch.movedAway && Placed(w, main, outer);
}

// The help window's designed outer size, deeper where its button sits lower (a text that runs
// deeper than the design's) so that the whole button shows.
QSize HelpOuter(const QWidget* w) {
  const QMargins m = lp::FrameMargins(w);
  const auto* button = w->findChild<QPushButton*>();
  const int least = m.top() + m.bottom() + button->geometry().bottom() + 1 + lp::kHelpBottomMargin;
  return {360, std::max(110, least)};
}

QCursor CursorFor(int id) {
  if (id == lp::kHelpWindowCursor) return QCursor(Qt::CrossCursor);
  if (id == lp::kHelpButtonCursor) return QCursor(Qt::PointingHandCursor);
  return QCursor(Qt::ForbiddenCursor);
}

}  // namespace

class AboutHelpTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void aboutMessageBytes();
  void aboutBoxSetUp();
  void aboutBoxModalNewEachTime();
  void helpWindowSetUp();
  void helpWindowKeys_data();
  void helpWindowKeys();
  void helpKeyOpensAnother();
  void helpWindowShownWhenSetUpFails();
  void largeFontGrowsTheWindows();

private:
  QWidget* showHelp();

  std::unique_ptr<QWidget> owner_;
  std::unique_ptr<QWidget> main_;
  int helpKeys_ = 0;
};

void AboutHelpTest::init() {
  owner_ = std::make_unique<QWidget>();
  main_ = std::make_unique<QWidget>();
  main_->setWindowFlags(Qt::FramelessWindowHint);
  main_->setGeometry(250, 180, 495, 320);
  main_->show();
  QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
  helpKeys_ = 0;
}

void AboutHelpTest::cleanup() {
  owner_.reset();
  main_.reset();
}

void AboutHelpTest::aboutMessageBytes() {
  const QByteArray expected = kDedication.toUtf8() +
                              "\n\r\n\r"
                              "LeafPress 1.0\nQt 6"
                              "\n\r\n\r"
                              "Copyright \xC2\xA9 2026 LeafPress developers"
                              "\n\r"
                              "All rights reserved.";
  QCOMPARE(lp::AboutMessage(kDedication, kSystemInfo).toUtf8(), expected);
  // Joined as given: empty parts keep their separators.
  QCOMPARE(lp::AboutMessage(QString(), QString()).left(6), QString("\n\r\n\r\n\r"));
}

void AboutHelpTest::aboutBoxSetUp() {
  const QString message = lp::AboutMessage(kDedication, kSystemInfo);
  QMessageBox* box = lp::MakeAboutBox(kAboutCaption, message, owner_.get(), main_.get());
  QCOMPARE(box->parent(), owner_.get());
  QCOMPARE(box->windowTitle(), kAboutCaption);
  QCOMPARE(box->icon(), QMessageBox::Information);
  QVERIFY((box->windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
  QVERIFY(box->windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
  QCOMPARE(box->buttons().size(), 1);
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  QVERIFY(ok);
  QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), ok);
  QCOMPARE(box->escapeButton(), ok);
  // Each LF CR pair shows as one line break: three dedication lines, a blank, two lines of
  // system information, a blank, the two copyright lines.
  QCOMPARE(box->text().split('\n').size(), 3 + 1 + 2 + 1 + 2);
  QVERIFY(!box->text().contains('\r'));

  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box));
  QVERIFY(WaitForFrame(box));
  const QSize outer(0, lp::kAboutBoxHeight);
  QTRY_VERIFY2(Placed(box, main_.get(), outer), qPrintable(Placement(box, main_.get())));
  QVERIFY(SettledWhere(box, main_.get(), outer));
  QTRY_COMPARE(box->frameGeometry().height(), lp::kAboutBoxHeight);  // Qt agrees
  QVERIFY(box->width() > 200);  // as the box computed it for the text
  box->accept();
}

void AboutHelpTest::aboutBoxModalNewEachTime() {
  lp::testing::ModalAnswers modals;
  QList<QMessageBox*> seen;
  for (int i = 0; i < 2; ++i) {
    modals.plan([&seen](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return;
      seen << box;
      QTest::keyClick(box, Qt::Key_Escape);  // OK is the escape button
    });
    lp::ShowAboutBox(kAboutCaption, QStringLiteral("text"), owner_.get(), main_.get());
  }
  QVERIFY(!modals.timedOut);
  QCOMPARE(seen.size(), 2);
  QVERIFY(seen[0] != seen[1]);
  // Both closed, neither deleted: the owner keeps them.
  const auto kept = owner_->findChildren<QMessageBox*>();
  QCOMPARE(kept.size(), 2);
  for (QMessageBox* b : seen) {
    QVERIFY(kept.contains(b));
    QVERIFY(!b->isVisible());
  }
}

QWidget* AboutHelpTest::showHelp() {
  lp::HelpWindowSetup setup;
  setup.caption = QString::fromUtf8("Справка  / Help the program");
  setup.text = kHelpText;
  setup.closeCaption = QString::fromUtf8("&Оки Доки");
  setup.font = lp::LayoutFont(QFontDatabase::families());  // the main window's font
  setup.cursor = CursorFor;
  setup.onHelpKey = [this] { ++helpKeys_; };
  return lp::ShowHelpWindow(setup, owner_.get(), main_.get());
}

void AboutHelpTest::helpWindowSetUp() {
  QWidget* w = showHelp();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QCOMPARE(w->parent(), owner_.get());
  QVERIFY(w->isVisible());
  QVERIFY(!w->isModal());
  QCOMPARE(w->windowTitle(), QString::fromUtf8("Справка  / Help the program"));
  QVERIFY((w->windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
  QVERIFY(WaitForFrame(w));
  const QSize outer(360, 110);
  QTRY_VERIFY2(Placed(w, main_.get(), outer), qPrintable(Placement(w, main_.get())));
  QVERIFY(SettledWhere(w, main_.get(), outer));
  QTRY_COMPARE(w->frameGeometry().size(), outer);  // Qt agrees
  QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::white));
  QCOMPARE(w->cursor().shape(), Qt::CrossCursor);

  auto* button = w->findChild<QPushButton*>();
  QVERIFY(button);
  QCOMPARE(button->text(), QString::fromUtf8("&Оки Доки"));
  QCOMPARE(button->geometry(), QRect(8, 60, 100, 25));
  QVERIFY(button->isDefault());
  QVERIFY(!button->icon().isNull());
  QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

  auto* label = w->findChild<QLabel*>();
  QVERIFY(label);
  QCOMPARE(label->text(), kHelpText);
  QCOMPARE(label->pos(), QPoint(8, 8));
  QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
  QVERIFY(!label->autoFillBackground());
  // The whole text shows: two lines where they fit, wrapped where the font is wider, never cut
  // and never under the button.
  const QFontMetrics fm(label->font());
  // (at the width it wraps to, when it does)
  const int room = label->wordWrap() ? label->width() : 10000;
  QCOMPARE(label->height(),
           fm.boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, kHelpText).height());
  QVERIFY(label->geometry().right() < w->width());
  QVERIFY(label->geometry().bottom() < button->y());
  QVERIFY(label->width() >= fm.horizontalAdvance(kHelpText.section('\n', 1)) || label->wordWrap());
  // Under a window manager's thin frame, a font with Arial's metrics keeps the English line on
  // its own line, as the layout intends.
  if (qEnvironmentVariableIsSet("LP_EXPECT_FRAMES") &&
      QStringList({"Liberation Sans", "Nimbus Sans", "Arial"})
          .contains(QFontInfo(label->font()).family()))
    QVERIFY(!label->wordWrap());
}

void AboutHelpTest::helpWindowKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<int>("helpKeys");
  QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << true << 0;
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 0;
  QTest::newRow("Alt+accelerator") << 0x041E << int(Qt::AltModifier) << true << 0;
  QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << false << 0;
  QTest::newRow("F1") << int(Qt::Key_F1) << 0 << false << 1;
  QTest::newRow("Shift+F1") << int(Qt::Key_F1) << int(Qt::ShiftModifier) << false << 0;
  QTest::newRow("Ctrl+F1") << int(Qt::Key_F1) << int(Qt::ControlModifier) << false << 0;
  QTest::newRow("Alt+F1") << int(Qt::Key_F1) << int(Qt::AltModifier) << false << 0;
}

void AboutHelpTest::helpWindowKeys() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, closes);
  QFETCH(int, helpKeys);
  QPointer<QWidget> w = showHelp();
  w->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(w));
  if (key > 0xFF && key < 0x10000)  // a Cyrillic letter, which keyClick cannot spell
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(key), QString(QChar(key)).toLower(),
                        Qt::KeyboardModifiers(modifiers));
  else
    QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QTRY_COMPARE(w->isVisible(), !closes);
  QTest::qWait(20);
  QCOMPARE(w->isVisible(), !closes);
  QCOMPARE(helpKeys_, helpKeys);
  QVERIFY(w);  // closing hides, never destroys
}

void AboutHelpTest::helpKeyOpensAnother() {
  // F1 in a help window asks for one more; each is new, and closing one leaves the others.
  QList<QPointer<QWidget>> windows;
  lp::HelpWindowSetup setup;
  setup.text = kHelpText;
  setup.onHelpKey = [&] { windows << lp::ShowHelpWindow(setup, owner_.get(), main_.get()); };
  windows << lp::ShowHelpWindow(setup, owner_.get(), main_.get());
  for (int i = 0; i < 2; ++i) {
    QWidget* last = windows.last();
    last->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(last));
    QTest::keyClick(last, Qt::Key_F1);
  }
  QCOMPARE(windows.size(), 3);
  QCOMPARE(QSet<QWidget*>({windows[0], windows[1], windows[2]}).size(), 3);
  // Each one framed at its outer size and stacked on the others, centred on the main window.
  for (QWidget* w : windows) {
    QVERIFY(WaitForFrame(w));
    QTRY_VERIFY2(Placed(w, main_.get(), HelpOuter(w)), qPrintable(Placement(w, main_.get())));
  }
  windows[1]->findChild<QPushButton*>()->click();
  QVERIFY(windows[0]->isVisible() && !windows[1]->isVisible() && windows[2]->isVisible());
  QCOMPARE(owner_->findChildren<QWidget*>(QStringLiteral("helpWindow")).size(), 3);
}

void AboutHelpTest::helpWindowShownWhenSetUpFails() {
  lp::HelpWindowSetup setup;
  setup.caption = QStringLiteral("half made");
  setup.cursor = [](int) -> QCursor { throw std::runtime_error("no cursor"); };
  QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                           lp::ShowHelpWindow(setup, owner_.get(), main_.get()));
  const auto made = owner_->findChildren<QWidget*>(QStringLiteral("helpWindow"));
  QCOMPARE(made.size(), 1);
  QVERIFY(made[0]->isVisible());
  QCOMPARE(made[0]->windowTitle(), QStringLiteral("half made"));  // set up as far as it got
}

// A 16-point font: both windows keep their width and grow in height until nothing is cut.
void AboutHelpTest::largeFontGrowsTheWindows() {
  QFont large = lp::LayoutFont(QFontDatabase::families());
  large.setPointSize(16);

  QMessageBox* box = lp::MakeAboutBox(kAboutCaption, lp::AboutMessage(kDedication, kSystemInfo),
                                      owner_.get(), main_.get());
  box->setFont(large);
  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box));
  QVERIFY(WaitForFrame(box));
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  QVERIFY(text);
  QTRY_VERIFY(Outer(box).height() > lp::kAboutBoxHeight);
  QTRY_VERIFY2(box->height() >= box->layout()->totalHeightForWidth(box->width()),
               qPrintable(QString("%1 high for %2")
                              .arg(box->height())
                              .arg(box->layout()->totalHeightForWidth(box->width()))));
  const QRect okAt(ok->mapTo(box, QPoint(0, 0)), ok->size());  // in the box's button row
  QVERIFY(text->geometry().bottom() < okAt.top());
  QVERIFY(okAt.bottom() < box->height());
  QVERIFY(text->height() >= text->heightForWidth(text->width()));
  box->accept();

  lp::HelpWindowSetup setup;
  setup.text = kHelpText;
  setup.closeCaption = QString::fromUtf8("&Оки Доки");
  setup.font = large;
  QWidget* w = lp::ShowHelpWindow(setup, owner_.get(), main_.get());
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QVERIFY(WaitForFrame(w));
  auto* label = w->findChild<QLabel*>();
  auto* button = w->findChild<QPushButton*>();
  QVERIFY(label->geometry().bottom() < button->y());
  QVERIFY(button->y() > 60);  // moved down below the deeper text
  QTRY_VERIFY2(Placed(w, main_.get(), HelpOuter(w)), qPrintable(Placement(w, main_.get())));
  QVERIFY(HelpOuter(w).height() > 110);
  QVERIFY(button->geometry().bottom() < w->height());
  QVERIFY(button->height() >= button->sizeHint().height());
}

QTEST_MAIN(AboutHelpTest)
#include "about_help_test.moc"
