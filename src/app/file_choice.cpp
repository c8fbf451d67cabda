#include "app/file_choice.h"

#include "convert/paths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

#include <string>
#include <string_view>
#include <utility>

namespace lp {
namespace {

// The file last confirmed with OK in the open dialog, kept on the dialog itself.
constexpr char kConfirmedFile[] = "lpConfirmedFile";

// Qt's own dialog lists each filter in Qt's form ("(*.txt *.wri)", "(*)", blanks simplified),
// which it reads its patterns from. Its list shows the filter's own text instead; choosing an
// entry still filters by the patterns Qt keeps for it. A desktop's dialog shows what Qt hands it.
class FilterLabels : public QObject {
public:
  FilterLabels(QFileDialog* dialog, QStringList labels)
      : QObject(dialog), labels_(std::move(labels)) {
    dialog->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      auto* list = watched->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      if (list && list->count() == labels_.size())
        for (int i = 0; i < list->count(); ++i) list->setItemText(i, labels_[i]);
    }
    return QObject::eventFilter(watched, e);
  }

private:
  QStringList labels_;
};

void SetUpCommon(QFileDialog& dialog, const QString& filter) {
  // The desktop's own dialog where its platform theme or portal offers one; Qt's otherwise.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setSizeGripEnabled(true);
  const QStringList filters = QtNameFilters(filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
  QStringList labels;
  const QStringList parts = filter.split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) labels << parts[i];
  new FilterLabels(&dialog, labels);
}

// Qt's dialog, accepted with Enter while its name completer shows, leaves the completer's popup
// on screen: it would swallow the next click and keep the keyboard. The popup goes, and the
// window and control the dialog came from get the keyboard back.
int ExecAndTidy(QFileDialog& dialog) {
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const int result = dialog.exec();
  for (QCompleter* c : dialog.findChildren<QCompleter*>())
    if (c->popup() && c->popup()->isVisible()) c->popup()->hide();
  // Any other popup the dialog left behind (a closed popup is no longer the active one).
  for (int i = 0; i < 8; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  if (QWidget* owner = dialog.parentWidget()) owner->window()->activateWindow();
  if (focus) focus->setFocus(Qt::PopupFocusReason);
  return result;
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i];
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts))
      patterns << (p == u"*.*" ? QStringLiteral("*") : p.trimmed());
    const QString list = u'(' + patterns.join(u' ') + u')';
    // A text that already shows its patterns shows them in Qt's form; otherwise they are
    // added, since Qt reads the patterns from the parentheses at the end.
    const QString shown = u'(' + parts[i + 1] + u')';
    if (text.endsWith(shown))
      text.chop(shown.size());
    else
      text += u' ';
    out << text + list;
  }
  return out;
}

void SetUpSourceDialog(QFileDialog& dialog, const QString& fileName) {
  SetUpCommon(dialog, QString::fromUtf16(kSourceFilter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  ConfirmSourceFile(dialog, fileName);
}

void ConfirmSourceFile(QFileDialog& dialog, const QString& fileName) {
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  dialog.setProperty(kConfirmedFile, fileName);
}

void SetUpDestDialog(QFileDialog& dialog) {
  SetUpCommon(dialog, QString::fromUtf16(kDestFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("htm"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
}

bool RunSourceDialog(QFileDialog& dialog, QString* fileName) {
  // Whatever was typed or browsed to before a Cancel is forgotten: the dialog comes back with
  // the file last confirmed and its folder.
  const QString confirmed = dialog.property(kConfirmedFile).toString();
  if (!confirmed.isEmpty()) {
    dialog.setDirectory(QFileInfo(confirmed).absolutePath());
    dialog.selectFile(confirmed);
  }
  if (ExecAndTidy(dialog) != QDialog::Accepted) return false;
  const QString chosen = dialog.selectedFiles().value(0);
  ConfirmSourceFile(dialog, chosen);
  if (fileName) *fileName = chosen;
  return true;
}

bool RunDestDialog(QFileDialog& dialog, QString* fileName) {
  // Empty name, no folder of its own: the working folder.
  dialog.setDirectory(QDir::currentPath());
  for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
    if (view->selectionModel()) view->clearSelection();
  if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->clear();
  if (ExecAndTidy(dialog) != QDialog::Accepted) return false;
  if (fileName) *fileName = dialog.selectedFiles().value(0);
  return true;
}

QString DeriveDestination(const QString& source) {
  const QByteArray encoded = QFile::encodeName(source);
  const std::string dest =
      ChangeFileExt(std::string_view(encoded.constData(), encoded.size()), ".htm");
  return QFile::decodeName(QByteArray(dest.data(), static_cast<qsizetype>(dest.size())));
}

}  // namespace lp
