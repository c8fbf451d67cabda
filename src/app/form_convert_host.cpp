/*
 * Connects the conversion run to the main window. Each callback writes a status, a progress value,
 * an enabled state or preview content to TForm1's controls, or passes message boxes, event
 * processing and the hourglass on to the platform helpers. Paths cross in both directions through
 * Qt's file-name encoding. XPButton2Click makes one host on the stack for each run, so scale_,
 * focusBefore_ and coloured_ last for one run only.
 */
#include "app/form_convert_host.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <climits>

#include "app/form1.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"
#include "platform/hourglass.h"
#include "platform/message_box.h"
#include "platform/process_messages.h"
#include "preview/preview_pane.h"

namespace lp {

void FormConvertHost::setStatus(const std::string& text) {
  form_.LabelCommand->setCaption(QString::fromStdString(text));
}

void FormConvertHost::setProgressMax(std::int64_t max) {
  // Picks a divisor that fits the maximum into an int. For example, max 5,000,000,000 gives 5e9 /
  // 2147483647 + 1 = 3, and the range becomes 0..1,666,666,666. A max at or below INT_MAX,
  // including zero or a negative one, keeps scale 1.
  scale_ = max > INT_MAX ? max / INT_MAX + 1 : 1;
  // A range of 0..0 would show Qt's busy animation instead of an empty bar.
  form_.pbrConvert->setRange(0, qMax(1, static_cast<int>(max / scale_)));
}

void FormConvertHost::setProgressPos(std::int64_t pos) {
  QProgressBar* bar = form_.pbrConvert;
  // Uses the same divisor as setProgressMax, then clamps. A position past the maximum or below
  // zero pins the bar to its end.
  const std::int64_t scaled = pos / scale_;
  bar->setValue(static_cast<int>(std::clamp<std::int64_t>(scaled, bar->minimum(), bar->maximum())));
}

void FormConvertHost::setConvertEnabled(bool enabled) {
  // Remembers the focused widget before the button is disabled, which may be XPButton2 itself.
  // When the button is enabled again, focus goes back there, unless colorizePreview ran during
  // this host's run.
  if (!enabled) focusBefore_ = QApplication::focusWidget();
  form_.XPButton2->setEnabled(enabled);
  if (enabled && !coloured_ && focusBefore_) focusBefore_->setFocus();
}

std::string FormConvertHost::sourceText() {
  // encodeName gives the file-name bytes in the local encoding. loadPreview reverses this with
  // decodeName, so a path survives the round trip through std::string.
  return QFile::encodeName(form_.edSourceFileName->text()).toStdString();
}

std::string FormConvertHost::destText() {
  return QFile::encodeName(form_.edDestFileName->text()).toStdString();
}

MsgResult FormConvertHost::messageBox(const std::string& text, const std::string& caption,
                                      MsgKind kind) {
  return ShowMessageBox(QString::fromStdString(text), QString::fromStdString(caption), kind,
                        &form_);
}

void FormConvertHost::processMessages() {
  ProcessMessages();
}

void FormConvertHost::setHourglass(bool on) {
  SetHourglass(on);
}

void FormConvertHost::loadPreview(const std::string& path) {
  form_.RichEdit1->loadFromFile(QFile::decodeName(QByteArray::fromStdString(path)));
}

void FormConvertHost::beginPreviewUpdate() {
  form_.RichEdit1->beginUpdate();
}

void FormConvertHost::endPreviewUpdate() {
  form_.RichEdit1->endUpdate();
}

void FormConvertHost::colorizePreview(TColor text, TColor tag, TColor value) {
  coloured_ = true;
  ColorizeMarkup(form_.RichEdit1, text, tag, value);
}

void FormConvertHost::pointViewerAtPage() {
  form_.DdhRoundBtn1->setAction(form_.Action2);
}

}  // namespace lp
