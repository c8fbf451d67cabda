// The main window's commands around the conversion: choosing the two files, the round
// button's viewers, the About box, F1 and the help windows, and what showing and closing
// the window do.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/about_box.h"
#include "app/file_choice.h"
#include "app/main_window.h"
#include "controls/menu_styler.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"
#include "convert/errors.h"
#include "platform/application.h"
#include "platform/launch_viewer.h"
#include "platform/message_box.h"
#include "preview/preview_pane.h"
#include "resources/resources.h"
#include "support/modal_answers.h"

using lp::MainWindow;

namespace {

QString U(const char* s) {
  return QString::fromUtf8(s);
}

const char kChoosingSource[] = "Выбор файла для конвертации ...";
const char kChoosingDest[] = "Выбор файла для сохранения ...";

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

void WriteExecutable(const QString& path, const QByteArray& text) {
  WriteAll(path, text);
  QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

using lp::testing::ModalAnswers;

// File dialog answers: type a name and press Enter, or cancel. Each records the name field
// as the dialog showed it.
ModalAnswers::Answer TypeName(const QString& name, QStringList* shownNames = nullptr) {
  return [name, shownNames](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    if (shownNames) *shownNames << edit->text();
    // Typed where a user types: the name replaces the selection of the preset file.
    d->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d));
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
  };
}

ModalAnswers::Answer Cancel(QStringList* shownNames = nullptr) {
  return [shownNames](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    if (shownNames) *shownNames << d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    d->reject();
  };
}

ModalAnswers::Answer PressOk() {
  return [](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    QVERIFY(box);
    box->button(QMessageBox::Ok)->click();
  };
}

QList<QWidget*> HelpWindows() {
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("helpWindow")) out << w;
  return out;
}

// Every place the caption flight was drawn at, and whether the window was up meanwhile.
class FlightLog : public QObject {
public:
  explicit FlightLog(const QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~FlightLog() override { qApp->removeEventFilter(this); }
  QList<QRect> frames;
  bool windowShownDuring = true;

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    const auto t = e->type();
    if ((t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) && o->isWidgetType() &&
        o->objectName() == QLatin1String("captionFlight")) {
      const QRect r = static_cast<QWidget*>(o)->geometry();
      if (frames.isEmpty() || frames.last() != r) frames << r;
      windowShownDuring = windowShownDuring && window_ && window_->isVisible();
    }
    return false;
  }

private:
  QPointer<const QWidget> window_;
};

struct ViewerCall {
  QString program;
  QStringList args;
};

}  // namespace

class WindowCommandsTests : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanup();
  void dialogsSetUpAtCreation();
  void sourceChoice_data();
  void sourceChoice();
  void destinationChoice_data();
  void destinationChoice();
  void sourceChosenAfterDestinationWins();
  void roundButtonOpensSourceThenPage();
  void viewerThatCannotStartIsTold_data();
  void viewerThatCannotStartIsTold();
  void helpKey_data();
  void helpKey();
  void helpWindowKeys();
  void helpWindowGoesWithTheWindow();
  void minimiseTakesEveryWindow_data();
  void minimiseTakesEveryWindow();
  void aboutBox();
  void showRunsOnceAndStylesThePopupMenu();
  void closeFliesTheCaptionBack();

private:
  QTemporaryDir tmp_;
  QString editor_;
  QList<ViewerCall> calls_;
};

void WindowCommandsTests::initTestCase() {
  QVERIFY(tmp_.isValid());
  // The desktop's text editor is a program of ours, so the two viewers can be told apart.
  const QString bin = tmp_.filePath("bin");
  QVERIFY(QDir().mkpath(bin));
  QVERIFY(QDir().mkpath(tmp_.filePath("data/applications")));
  editor_ = bin + "/fake-editor";
  WriteExecutable(editor_, "#!/bin/sh\nexit 0\n");
  WriteExecutable(bin + "/xdg-mime",
                  "#!/bin/sh\n[ \"$*\" = 'query default text/plain' ] && echo fakeedit.desktop\n");
  WriteAll(
      tmp_.filePath("data/applications/fakeedit.desktop"),
      "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + QFile::encodeName(editor_) + " %F\n");
  qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
  qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_.filePath("data")));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp_.filePath("none")));
  MainWindow::captionFlightMs = 0;
}

void WindowCommandsTests::init() {
  calls_.clear();
  lp::SetViewerLauncher([this](const QString& p, const QStringList& a, const QString&) {
    calls_.append({p, a});
    return true;
  });
}

void WindowCommandsTests::cleanup() {
  lp::SetViewerLauncher({});
  MainWindow::captionFlightMs = 0;
  QVERIFY(!lp::TheMainWindow);  // every test destroys its window
  // Help windows and About boxes belong to the application; do not carry them over.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("helpWindow") || qobject_cast<QMessageBox*>(w)) delete w;
}

void WindowCommandsTests::dialogsSetUpAtCreation() {
  MainWindow form;
  // The dialog shows each entry with its blanks simplified.
  const auto shown = [](QStringList filters) {
    for (QString& f : filters) f = f.simplified();
    return filters;
  };
  QCOMPARE(form.sourceDialog->nameFilters(),
           shown(lp::QtNameFilters(QString::fromUtf16(lp::kSourceFilter))));
  QCOMPARE(form.sourceDialog->selectedNameFilter(), form.sourceDialog->nameFilters().value(0));
  QCOMPARE(form.sourceDialog->acceptMode(), QFileDialog::AcceptOpen);
  QCOMPARE(form.sourceDialog->fileMode(), QFileDialog::AnyFile);
  QCOMPARE(form.sourceDialog->selectedFiles().value(0), form.sourceEdit->text());
  QCOMPARE(form.destDialog->nameFilters(),
           shown(lp::QtNameFilters(QString::fromUtf16(lp::kDestFilter))));
  QCOMPARE(form.destDialog->acceptMode(), QFileDialog::AcceptSave);
  QCOMPARE(form.destDialog->defaultSuffix(), QString("htm"));
  QVERIFY(form.destDialog->testOption(QFileDialog::DontConfirmOverwrite));
}

void WindowCommandsTests::sourceChoice_data() {
  QTest::addColumn<QString>("answer");   // "type:<name>", "cancel" or "throw"
  QTest::addColumn<QString>("start");    // the source edit's text before
  QTest::addColumn<QString>("source");   // and after
  QTest::addColumn<QString>("preview");  // the preview after ("old": unchanged)
  QTest::addColumn<QString>("error");    // start of the error report's text, or none
  // In the temporary folder: "notes.txt" holds "notes", "keep.txt" holds "kept".
  QTest::newRow("confirm") << "type:notes.txt"
                           << "keep.txt"
                           << "notes.txt"
                           << "notes"
                           << "";
  QTest::newRow("cancel re-derives and reloads") << "cancel"
                                                 << "keep.txt"
                                                 << "keep.txt"
                                                 << "kept"
                                                 << "";
  QTest::newRow("cancel, source missing") << "cancel"
                                          << "gone.txt"
                                          << "gone.txt"
                                          << "old"
                                          << "Cannot open file \"@gone.txt\". ";
  QTest::newRow("confirm a name that does not exist") << "type:new.txt"
                                                      << "keep.txt"
                                                      << "new.txt"
                                                      << "old"
                                                      << "Cannot open file \"@new.txt\". ";
  QTest::newRow("dialog fails") << "throw"
                                << "keep.txt"
                                << "keep.txt"
                                << "kept"
                                << "The dialog could not be shown.";
  QTest::newRow("dialog fails, source missing") << "throw"
                                                << "gone.txt"
                                                << "gone.txt"
                                                << "old"
                                                << "Cannot open file \"@gone.txt\". ";
}

void WindowCommandsTests::sourceChoice() {
  QFETCH(QString, answer);
  QFETCH(QString, start);
  QFETCH(QString, source);
  QFETCH(QString, preview);
  QFETCH(QString, error);
  QTemporaryDir dir;
  const auto at = [&dir](const QString& name) { return dir.filePath(name); };
  WriteAll(at("notes.txt"), "notes");
  WriteAll(at("keep.txt"), "kept");

  ModalAnswers modals;
  MainWindow form;
  form.show();
  form.sourceEdit->setText(at(start));
  form.destEdit->setText(at("mine.htm"));
  form.preview->setPlainText("old");
  if (answer == "cancel")
    modals.plan(Cancel());
  else if (answer.startsWith("type:"))
    modals.plan(TypeName(at(answer.mid(5))));
  else
    form.sourceDialogRunner = [](QFileDialog&, QString*) -> bool {
      throw lp::Error("The dialog could not be shown");
    };
  if (!error.isEmpty()) {
    modals.plan(PressOk());
  }
  QTest::mouseClick(form.chooseSourceButton, Qt::LeftButton);

  QVERIFY(!modals.timedOut);
  QCOMPARE(modals.unexpected(), 0);
  QCOMPARE(form.sourceEdit->text(), at(source));
  QCOMPARE(form.destEdit->text(), at(QFileInfo(source).completeBaseName() + ".htm"));
  QCOMPARE(form.preview->toPlainText(), preview);
  QCOMPARE(form.statusLabel->caption(), U(kChoosingSource));
  if (error.isEmpty()) {
    QCOMPARE(modals.seen.size(), 0);
    return;
  }
  QCOMPARE(modals.seen.size(), 1);
  const auto& box = modals.seen[0];
  QVERIFY2(box.text.startsWith(error.replace("@", dir.path() + "/")), qPrintable(box.text));
  QVERIFY(box.text.endsWith('.'));
  QCOMPARE(box.caption, U(lp::kAppTitle));
  QCOMPARE(box.icon, QMessageBox::Critical);
}

void WindowCommandsTests::destinationChoice_data() {
  QTest::addColumn<QStringList>("answers");  // names typed, one per showing; "" cancels
  QTest::addColumn<QString>("dest");         // the destination edit afterwards
  QTest::newRow("confirm") << QStringList{"a.htm"} << "a.htm";
  QTest::newRow("cancel") << QStringList{""} << "old.htm";
  QTest::newRow("confirm, then cancel") << QStringList{"a.htm", ""} << "a.htm";
  QTest::newRow("confirm twice") << QStringList{"a.htm", "b.html"} << "b.html";
  QTest::newRow("no extension") << QStringList{"page"} << "page.htm";
}

void WindowCommandsTests::destinationChoice() {
  QFETCH(QStringList, answers);
  QFETCH(QString, dest);
  QTemporaryDir dir;
  ModalAnswers modals;
  MainWindow form;
  form.show();
  form.destEdit->setText(dir.filePath("old.htm"));
  form.preview->setPlainText("preview");
  QStringList shown;
  for (const QString& a : answers) {
    form.statusLabel->setCaption("other");
    modals.plan(a.isEmpty() ? Cancel(&shown) : TypeName(dir.filePath(a), &shown));
    QTest::mouseClick(form.chooseDestButton, Qt::LeftButton);
    QCOMPARE(form.statusLabel->caption(), U(kChoosingDest));
  }
  QVERIFY(!modals.timedOut);
  QCOMPARE(modals.unexpected(), 0);
  QCOMPARE(form.destEdit->text(), dir.filePath(dest));
  QCOMPARE(shown, QStringList(QList<QString>(answers.size())));  // opens empty every time
  QCOMPARE(form.preview->toPlainText(), QString("preview"));
}

void WindowCommandsTests::sourceChosenAfterDestinationWins() {
  QTemporaryDir dir;
  WriteAll(dir.filePath("notes.txt"), "notes");
  ModalAnswers modals;
  MainWindow form;
  form.show();
  modals.plan(TypeName(dir.filePath("own.htm")));
  QTest::mouseClick(form.chooseDestButton, Qt::LeftButton);
  QCOMPARE(form.destEdit->text(), dir.filePath("own.htm"));
  modals.plan(TypeName(dir.filePath("notes.txt")));
  QTest::mouseClick(form.chooseSourceButton, Qt::LeftButton);
  QCOMPARE(form.destEdit->text(), dir.filePath("notes.htm"));
  // The open dialog comes back with the file last confirmed.
  QCOMPARE(form.sourceDialog->selectedFiles().value(0), dir.filePath("notes.txt"));
  QCOMPARE(modals.unexpected(), 0);
  QVERIFY(!modals.timedOut);
}

void WindowCommandsTests::roundButtonOpensSourceThenPage() {
  QTemporaryDir dir;
  const QString source = dir.filePath("my notes.txt");
  const QString page = dir.filePath("my page.htm");
  WriteAll(source, "text\r\n");
  ModalAnswers modals;
  MainWindow form;
  form.show();
  form.sourceEdit->setText(source);
  form.destEdit->setText(page);

  QCOMPARE(form.viewerButton->text(), QString("TEXT"));
  QTest::mouseClick(form.viewerButton, Qt::LeftButton);
  QTRY_COMPARE(calls_.size(), 1);  // once the desktop has named its editor
  QCOMPARE(calls_[0].program, editor_);
  QCOMPARE(calls_[0].args, QStringList{source});  // one argument, spaces and all

  modals.plan(PressOk());  // "finished"
  QTest::mouseClick(form.convertButton, Qt::LeftButton);
  QVERIFY(QFile::exists(page));
  QCOMPARE(form.viewerButton->text(), QString("HTML"));

  // The page viewer takes the destination edit as it stands, also after a new source.
  form.sourceEdit->setText(dir.filePath("other.txt"));
  QTest::mouseClick(form.viewerButton, Qt::LeftButton);
  form.destEdit->setText(dir.filePath("typed since.htm"));
  QTest::mouseClick(form.viewerButton, Qt::LeftButton);
  QCOMPARE(calls_.size(), 3);
  QCOMPARE(calls_[1].program, QString("xdg-open"));
  QCOMPARE(calls_[1].args, QStringList{page});
  QCOMPARE(calls_[2].program, QString("xdg-open"));
  QCOMPARE(calls_[2].args, QStringList{dir.filePath("typed since.htm")});
  QCOMPARE(modals.unexpected(), 0);
}

void WindowCommandsTests::viewerThatCannotStartIsTold_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("program");
  QTest::newRow("TEXT") << "openTextAction" << editor_;
  QTest::newRow("HTML") << "openPageAction"
                        << "xdg-open";
}

void WindowCommandsTests::viewerThatCannotStartIsTold() {
  QFETCH(QString, action);
  QFETCH(QString, program);
  lp::SetViewerLauncher([](const QString&, const QStringList&, const QString&) { return false; });
  ModalAnswers modals;
  MainWindow form;
  form.show();
  form.destEdit->setText(tmp_.filePath("page.htm"));
  QWidget* owner = nullptr;
  modals.plan([&owner](QWidget* w) {
    owner = w->parentWidget();
    PressOk()(w);
  });
  form.findChild<QAction*>(action)->trigger();
  QTRY_COMPARE(modals.seen.size(), 1);
  QTRY_VERIFY(owner);
  QCOMPARE(owner, &form);
  const auto& box = modals.seen[0];
  QVERIFY2(box.text.contains(program), qPrintable(box.text));
  QCOMPARE(box.caption, lp::res::WarningCaption());
  QCOMPARE(box.icon, QMessageBox::Critical);
}

void WindowCommandsTests::helpKey_data() {
  QTest::addColumn<QString>("focus");  // object name of the focused control
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("opened");
  for (const char* name :
       {"sourceEdit", "destEdit", "preview", "aboutButton", "chooseSourceButton", "viewerButton"})
    QTest::newRow(name) << QString(name) << 0 << 1;
  QTest::newRow("Shift+F1") << "sourceEdit" << int(Qt::ShiftModifier) << 0;
  QTest::newRow("Ctrl+F1") << "preview" << int(Qt::ControlModifier) << 0;
  QTest::newRow("Alt+F1") << "aboutButton" << int(Qt::AltModifier) << 0;
  QTest::newRow("Ctrl+Shift+F1") << "destEdit" << int(Qt::ControlModifier | Qt::ShiftModifier) << 0;
}

void WindowCommandsTests::helpKey() {
  QFETCH(QString, focus);
  QFETCH(int, modifiers);
  QFETCH(int, opened);
  ModalAnswers modals;
  MainWindow form;
  form.show();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  auto* w = form.findChild<QWidget*>(focus);
  QVERIFY(w);
  w->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), w);
  QTest::keyClick(w, Qt::Key_F1, Qt::KeyboardModifiers(modifiers));
  QCOMPARE(HelpWindows().size(), opened);
  if (opened) {
    QWidget* help = HelpWindows().value(0);
    QVERIFY(help->isVisible());
    QVERIFY(!help->isModal());
    QCOMPARE(help->windowTitle(), lp::res::LoadText(13));
    QCOMPARE(help->findChild<QLabel*>()->text(), lp::res::LoadText(8));
    QCOMPARE(help->findChild<QPushButton*>()->text(), lp::res::LoadText(11));
    // The window's: kept by it and opened above it (the compositor places it by its parent).
    QCOMPARE(help->parent(), &form);
    QCOMPARE(help->windowHandle()->transientParent(), form.windowHandle());
  }
  QCOMPARE(modals.unexpected(), 0);
}

void WindowCommandsTests::minimiseTakesEveryWindow_data() {
  QTest::addColumn<bool>("reported");
  // Restored from the taskbar, the window system reporting it; or only activated again, as on
  // Wayland, which reports no minimised state.
  QTest::newRow("restored") << true;
  QTest::newRow("activated again") << false;
}

void WindowCommandsTests::minimiseTakesEveryWindow() {
  QFETCH(bool, reported);
  ModalAnswers modals;
  MainWindow form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.showHelp();
  form.showHelp();
  QList<QPointer<QWidget>> helps;
  for (QWidget* w : HelpWindows()) helps << w;
  QCOMPARE(helps.size(), 2);
  helps[1]->close();  // a closed one stays closed

  QTest::mouseClick(form.minimiseButton, Qt::LeftButton);
  QVERIFY(form.isMinimized());
  for (const auto& w : helps) QVERIFY(w && !w->isVisible());

  // The window and the help window that was open come back.
  if (reported) {
    form.showNormal();
    QVERIFY(!form.isMinimized());
  } else {
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!helps[0]->isVisible());  // another window taking the keyboard brings nothing back
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
  }
  QTRY_VERIFY(helps[0]->isVisible());
  QVERIFY(!helps[1]->isVisible());
  QCOMPARE(modals.unexpected(), 0);
}

void WindowCommandsTests::helpWindowKeys() {
  ModalAnswers modals;
  MainWindow form;
  form.show();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_F1);
  QCOMPARE(HelpWindows().size(), 1);
  QPointer<QWidget> first = HelpWindows()[0];

  // F1 in a help window opens one more.
  first->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(first));
  QTest::keyClick(first, Qt::Key_F1);
  QCOMPARE(HelpWindows().size(), 2);
  QPointer<QWidget> second = HelpWindows()[0] == first ? HelpWindows()[1] : HelpWindows()[0];
  QVERIFY(second && second != first);

  // Escape leaves it open; Enter closes it and leaves the other one alone.
  second->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(second));
  QTest::keyClick(second, Qt::Key_Escape);
  QTest::qWait(20);
  QVERIFY(second->isVisible());
  QTest::keyClick(second, Qt::Key_Return);
  QTRY_VERIFY(!second->isVisible());
  QVERIFY(first->isVisible());
  QVERIFY(second);  // hidden, not destroyed

  QCOMPARE(modals.unexpected(), 0);
}

void WindowCommandsTests::helpWindowGoesWithTheWindow() {
  QPointer<QWidget> help;
  {
    MainWindow form;
    form.show();
    form.helpAction->trigger();
    QCOMPARE(HelpWindows().size(), 1);
    help = HelpWindows()[0];
  }
  // The window keeps it: it goes with the window, and no F1 of its can ask a window gone.
  QVERIFY(!help);
  QCOMPARE(HelpWindows().size(), 0);
}

void WindowCommandsTests::aboutBox() {
  ModalAnswers modals;
  MainWindow form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QVERIFY(!lp::AboutSystemInfo.isEmpty());
  QCOMPARE(lp::AboutSystemInfo, lp::res::LoadText(12));
  QVERIFY(lp::AboutSystemInfo.contains(QString::fromLatin1(qVersion())));
  QTest::keyClick(&form, Qt::Key_F1);
  QCOMPARE(HelpWindows().size(), 1);
  QWidget* help = HelpWindows()[0];

  const QString message = lp::AboutMessage(lp::res::LoadText(10), lp::res::LoadText(12));
  QCOMPARE(message.left(lp::res::LoadText(10).size() + 4), lp::res::LoadText(10) + "\n\r\n\r");
  QList<QPointer<QMessageBox>> seen;
  QRect frame;
  int helpAfterKeys = -1;
  for (int round = 0; round < 2; ++round) {
    modals.plan([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      seen << box;
      frame = box->frameGeometry();
      // F1 does nothing while the box is up: not on the box, the window or a help window.
      QTest::keyClick(box, Qt::Key_F1);
      QTest::keyClick(&form, Qt::Key_F1);
      QTest::keyClick(help, Qt::Key_F1);
      helpAfterKeys = HelpWindows().size();
      QTest::keyClick(box, Qt::Key_Return);  // OK is the default button
    });
    QTest::mouseClick(form.aboutButton, Qt::LeftButton);
    QVERIFY(!modals.timedOut);
    QCOMPARE(helpAfterKeys, 1);
    QCOMPARE(modals.seen.size(), round + 1);
    QCOMPARE(modals.seen[round].caption, U("О программе  |  LEAFPRESS |"));
    QCOMPARE(modals.seen[round].icon, QMessageBox::Information);
    QCOMPARE(modals.seen[round].text, lp::MessageBoxText(message));
    QCOMPARE(frame.height(), lp::kAboutBoxHeight);
  }
  QCOMPARE(seen.size(), 2);
  QVERIFY(seen[0] && seen[1] && seen[0] != seen[1]);  // a new box each time, kept
  QVERIFY(!seen[0]->isVisible() && !seen[1]->isVisible());
  QCOMPARE(seen[0]->parent(), &form);
  // With the box gone, F1 works again.
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_F1);
  QCOMPARE(HelpWindows().size(), 2);
  QCOMPARE(modals.unexpected(), 0);
}

void WindowCommandsTests::showRunsOnceAndStylesThePopupMenu() {
  MainWindow::captionFlightMs = 80;
  ModalAnswers modals;
  MainWindow form;
  QVERIFY(!form.menuStyler);
  FlightLog log(&form);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The flight grows from the screen's corner and lands on the window.
  QVERIFY(log.frames.size() >= 2);
  const QRect last = log.frames.last();
  QCOMPARE(last.topLeft(), form.frameGeometry().topLeft());
  QCOMPARE(last.width(), form.frameGeometry().width());
  QVERIFY(log.frames.first().width() < last.width());

  lp::MenuStyler* styler = form.menuStyler;
  QVERIFY(styler);
  QCOMPARE(styler->selectedColor(), QColor(0xFF, 0xFF, 0x00));
  QCOMPARE(styler->gutterColor(), QColor(0xC0, 0xDC, 0xC0));
  QCOMPARE(styler->menuColor(), QColor(0xC0, 0xDC, 0xC0));
  QCOMPARE(styler->font().family(), QString("Arial"));
  QCOMPARE(styler->font().pointSize(), 8);
  QCOMPARE(form.previewMenu->font(), styler->font());
  QVERIFY(form.previewMenu->style() != form.style());
  // Painted money-green, right of the gutter.
  form.previewMenu->popup(form.mapToGlobal(QPoint(40, 150)));
  QVERIFY(QTest::qWaitForWindowExposed(form.previewMenu));
  const QImage menu = form.previewMenu->grab().toImage();
  form.previewMenu->close();
  QCOMPARE(QColor(menu.pixel(menu.width() - 6, menu.height() / 2)), QColor(0xC0, 0xDC, 0xC0));

  // Minimising and restoring, or hiding and showing, runs nothing again.
  const int frames = log.frames.size();
  form.showMinimized();
  QTest::qWait(50);
  form.showNormal();
  form.hide();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(150);
  QCOMPARE(form.menuStyler, styler);
  QCOMPARE(log.frames.size(), frames);
  QCOMPARE(modals.unexpected(), 0);
}

void WindowCommandsTests::closeFliesTheCaptionBack() {
  MainWindow::captionFlightMs = 80;
  ModalAnswers modals;
  auto* form = new MainWindow;
  form->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<MainWindow> alive(form);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  const QRect at = form->frameGeometry();
  FlightLog log(form);
  QTest::mouseClick(form->closeButton, Qt::LeftButton);  // "X"
  // The flight starts on the window, which stays up until it lands.
  QVERIFY(log.frames.size() >= 2);
  QCOMPARE(log.frames.first().topLeft(), at.topLeft());
  QCOMPARE(log.frames.first().width(), at.width());
  QVERIFY(log.frames.last().width() < log.frames.first().width());
  QVERIFY(log.windowShownDuring);
  QTRY_VERIFY(!alive);  // closed for good
  QCOMPARE(modals.unexpected(), 0);
}

int main(int argc, char** argv) {
  lp::Application app(argc, argv);
  lp::Application::setTitle(QString::fromUtf8(lp::kAppTitle));
  WindowCommandsTests tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "window_commands_test.moc"
