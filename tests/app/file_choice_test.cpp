// The two file dialogs, answered programmatically, and the page name proposed for a source.
#include "app/file_choice.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "support/modal_answers.h"

namespace {

// Acts on the file dialog once it is up and notes what it showed; the modal answers turn away
// any question box (none may come up) and anything still modal after five seconds.
class Answer {
public:
  explicit Answer(std::function<void(QFileDialog*)> act) {
    modals_.plan([this, act = std::move(act)](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      shownName_ = NameEdit(dialog)->text();
      shownDir_ = dialog->directory().absolutePath();
      act(dialog);
    });
  }
  static QLineEdit* NameEdit(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }
  static void Type(QFileDialog* d, const QString& name) {
    QLineEdit* edit = NameEdit(d);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  bool timedOut() const { return modals_.timedOut; }
  bool questioned() const { return modals_.unexpected() > 0; }

  QString shownName_;
  QString shownDir_;

private:
  lp::testing::ModalAnswers modals_;
};

}  // namespace

class FileChoiceTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void filters();
  void filterListShowsTheDesignsWords();
  void destinationFromSource_data();
  void destinationFromSource();
  void openDialog();
  void saveDialog();
  void enterWithTheCompleterShowingLeavesNoPopup_data();
  void enterWithTheCompleterShowingLeavesNoPopup();

private:
  QTemporaryDir tmp_;
};

void FileChoiceTest::initTestCase() {
  // Qt's own dialog, whatever desktop the tests run on.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QVERIFY(tmp_.isValid());
  QVERIFY(QDir::setCurrent(tmp_.path()));
  QFile existing(tmp_.filePath("existing.htm"));
  QVERIFY(existing.open(QIODevice::WriteOnly));
}

void FileChoiceTest::filters() {
  QCOMPARE(
      lp::QtNameFilters(QString::fromUtf16(lp::kSourceFilter)),
      QStringList({QString::fromUtf8("Текстовые файлы  (*.txt *.wri)"), "Text files (*.txt *.wri)",
                   QString::fromUtf8("Все файлы  (*)"), "All files (*)"}));
  QCOMPARE(lp::QtNameFilters(QString::fromUtf16(lp::kDestFilter)),
           QStringList({QString::fromUtf8("Файлы / Files   -  HTML  (*.htm *.html)"),
                        QString::fromUtf8("Все файлы / All files   -   *.* (*)")}));

  QFileDialog open, save;
  lp::SetUpSourceDialog(open, QString());
  lp::SetUpDestDialog(save);
  QCOMPARE(open.nameFilters().size(), 4);
  QCOMPARE(open.selectedNameFilter(), open.nameFilters().first());
  QCOMPARE(save.nameFilters().size(), 2);
  QCOMPARE(save.selectedNameFilter(), save.nameFilters().first());
  for (QFileDialog* d : {&open, &save}) {
    QVERIFY(!d->testOption(QFileDialog::DontUseNativeDialog));  // the desktop's where offered
    QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
    QVERIFY(d->isSizeGripEnabled());
  }
  QCOMPARE(open.acceptMode(), QFileDialog::AcceptOpen);
  QCOMPARE(save.acceptMode(), QFileDialog::AcceptSave);
  QVERIFY(open.defaultSuffix().isEmpty());
  QCOMPARE(save.defaultSuffix(), QString("htm"));
}

// Qt's dialog lists the filters in their own words, and each entry still shows only its files.
void FileChoiceTest::filterListShowsTheDesignsWords() {
  QDir dir(tmp_.filePath("filtered"));
  QVERIFY(dir.mkpath("."));
  for (const char* name : {"notes.txt", "old.wri", "page.htm", "page.html", "README"}) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  struct Entry {
    QString label;
    QStringList shown;
  };
  const QStringList all = {"README", "notes.txt", "old.wri", "page.htm", "page.html"};
  const QList<Entry> source = {
      {QString::fromUtf8("Текстовые файлы  (*.txt;*.wri)"), {"notes.txt", "old.wri"}},
      {"Text files (*.txt;*.wri)", {"notes.txt", "old.wri"}},
      {QString::fromUtf8("Все файлы  (*.*)"), all},
      {"All files (*.*)", all}};
  const QList<Entry> dest = {
      {QString::fromUtf8("Файлы / Files   -  HTML "), {"page.htm", "page.html"}},
      {QString::fromUtf8("Все файлы / All files   -   *.*"), all}};
  QFileDialog open, save;
  lp::SetUpSourceDialog(open, QString());
  lp::SetUpDestDialog(save);
  for (const auto& [dialog, entries] :
       {std::pair<QFileDialog*, QList<Entry>>{&open, source}, {&save, dest}}) {
    dialog->setDirectory(dir.path());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* list = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(list);
    auto* view = dialog->findChild<QListView*>("listView");
    QVERIFY(view);
    QCOMPARE(list->count(), entries.size());
    for (int i = 0; i < list->count(); ++i) {
      QCOMPARE(list->itemText(i), entries[i].label);
      list->setCurrentIndex(i);
      emit list->activated(i);  // as a choice with the mouse or the keyboard
      const auto shown = [&] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
          if (!view->isRowHidden(row))
            names << view->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
      };
      QTRY_COMPARE(shown(), entries[i].shown);
    }
    dialog->hide();
  }
}

void FileChoiceTest::destinationFromSource_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");
  QTest::newRow("no extension") << "/data/notes"
                                << "/data/notes.htm";
  QTest::newRow("dot in folder") << "/my.dir/notes"
                                 << "/my.dir/notes.htm";
  QTest::newRow("last extension only") << "notes.txt.bak"
                                       << "notes.txt.htm";
  QTest::newRow("bare dot") << "notes."
                            << "notes.htm";
  QTest::newRow("empty") << ""
                         << ".htm";
  QTest::newRow("hidden file") << "/home/u/.notes"
                               << "/home/u/.htm";
  QTest::newRow("Cyrillic") << QString::fromUtf8("/данные/заметки.txt")
                            << QString::fromUtf8("/данные/заметки.htm");
  QTest::newRow("untrimmed") << " a b.txt "
                             << " a b.htm";
}

void FileChoiceTest::destinationFromSource() {
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QCOMPARE(lp::DeriveDestination(source), dest);
}

void FileChoiceTest::openDialog() {
  QFileDialog dialog;
  lp::SetUpSourceDialog(dialog, tmp_.filePath("Convert.txt"));
  QString chosen = "unchanged";

  // Opens on the preset name; a file that does not exist is accepted.
  {
    Answer a([](QFileDialog* d) { Answer::Type(d, "missing.wri"); });
    QVERIFY(lp::RunSourceDialog(dialog, &chosen));
    QVERIFY(!a.timedOut() && !a.questioned());
    QCOMPARE(a.shownName_, QString("Convert.txt"));
    QCOMPARE(a.shownDir_, tmp_.path());
  }
  QCOMPARE(chosen, tmp_.filePath("missing.wri"));

  // Comes back with the last confirmed file; cancelling leaves the result alone.
  {
    Answer a([](QFileDialog* d) { d->reject(); });
    QVERIFY(!lp::RunSourceDialog(dialog, &chosen));
    QVERIFY(!a.timedOut());
    QCOMPARE(a.shownName_, QString("missing.wri"));
  }
  QCOMPARE(chosen, tmp_.filePath("missing.wri"));

  // A name typed and a folder browsed to are forgotten with Cancel: the next showing has the
  // file last confirmed, in its folder.
  const QString elsewhere = tmp_.filePath("elsewhere");
  QVERIFY(QDir().mkpath(elsewhere));
  {
    Answer a([elsewhere](QFileDialog* d) {
      d->setDirectory(elsewhere);
      Answer::NameEdit(d)->setText("typed.txt");
      d->reject();
    });
    QVERIFY(!lp::RunSourceDialog(dialog, &chosen));
    QVERIFY(!a.timedOut());
  }
  {
    Answer a([](QFileDialog* d) { d->reject(); });
    QVERIFY(!lp::RunSourceDialog(dialog, &chosen));
    QCOMPARE(a.shownName_, QString("missing.wri"));
    QCOMPARE(a.shownDir_, tmp_.path());
  }
  QCOMPARE(chosen, tmp_.filePath("missing.wri"));
}

void FileChoiceTest::saveDialog() {
  QFileDialog dialog;
  lp::SetUpDestDialog(dialog);
  QString chosen;

  // A name without extension gets ".htm".
  {
    Answer a([](QFileDialog* d) { Answer::Type(d, "page"); });
    QVERIFY(lp::RunDestDialog(dialog, &chosen));
    QVERIFY(!a.timedOut());
    QCOMPARE(a.shownName_, QString());
  }
  QCOMPARE(chosen, tmp_.filePath("page.htm"));

  // Opens empty in the working folder, even after moving elsewhere, and an existing file
  // is taken without a question.
  const QString sub = tmp_.filePath("sub");
  QVERIFY(QDir().mkpath(sub));
  dialog.setDirectory(sub);
  dialog.selectFile("leftover.htm");
  {
    Answer a([](QFileDialog* d) { Answer::Type(d, "existing.htm"); });
    QVERIFY(lp::RunDestDialog(dialog, &chosen));
    QVERIFY(!a.timedOut() && !a.questioned());
    QCOMPARE(a.shownName_, QString());
    QCOMPARE(a.shownDir_, tmp_.path());
  }
  QCOMPARE(chosen, tmp_.filePath("existing.htm"));

  {
    Answer a([](QFileDialog* d) { d->reject(); });
    QVERIFY(!lp::RunDestDialog(dialog, &chosen));
    QCOMPARE(a.shownName_, QString());
  }
  QCOMPARE(chosen, tmp_.filePath("existing.htm"));
}

void FileChoiceTest::enterWithTheCompleterShowingLeavesNoPopup_data() {
  QTest::addColumn<bool>("open");
  QTest::addColumn<QString>("name");     // an existing file the dialog's first filter shows
  QTest::addColumn<QString>("sibling");  // and another the name is the start of
  QTest::newRow("open dialog") << true << "existing.txt"
                               << "existing.txt.txt";
  QTest::newRow("save dialog") << false << "existing.htm"
                               << "existing.html";
}

// A name typed until the completer proposes a file, then Enter: the dialog is accepted, no
// popup stays behind, and the window it came from has the keyboard and takes the next click.
void FileChoiceTest::enterWithTheCompleterShowingLeavesNoPopup() {
  QFETCH(bool, open);
  QFETCH(QString, name);
  QFETCH(QString, sibling);
  for (const QString& f : {name, sibling}) {
    QFile file(tmp_.filePath(f));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  QWidget window;
  auto* opener = new QPushButton("open", &window);
  auto* other = new QPushButton("other", &window);
  other->move(0, 40);
  auto* dialog = new QFileDialog(&window);
  if (open)
    lp::SetUpSourceDialog(*dialog, QString());
  else
    lp::SetUpDestDialog(*dialog);
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  opener->setFocus();

  bool popupShown = false;
  Answer a([&popupShown, name](QFileDialog* d) {
    QLineEdit* edit = Answer::NameEdit(d);
    // The folder is listed in the background: typed again until the completer knows it.
    const auto typed = [edit, &name] {
      if (QApplication::activePopupWidget()) return true;
      edit->clear();
      QTest::keyClicks(edit, name);
      return false;
    };
    QTRY_VERIFY(typed());
    popupShown = true;
    // As the keyboard would: keys go to the popup while it is up.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    if (d->isVisible()) QTest::keyClick(edit, Qt::Key_Return);
  });
  QString chosen;
  const bool accepted =
      open ? lp::RunSourceDialog(*dialog, &chosen) : lp::RunDestDialog(*dialog, &chosen);
  QVERIFY(popupShown);
  QVERIFY(!a.timedOut());
  QVERIFY(accepted);
  QCOMPARE(chosen, tmp_.filePath(name));
  QVERIFY(!QApplication::activePopupWidget());
  QTRY_COMPARE(QApplication::activeWindow(), &window);
  QCOMPARE(QApplication::focusWidget(), opener);
  QSignalSpy clicks(other, &QAbstractButton::clicked);
  QTest::mouseClick(other, Qt::LeftButton);
  QCOMPARE(clicks.size(), 1);
}

QTEST_MAIN(FileChoiceTest)
#include "file_choice_test.moc"
