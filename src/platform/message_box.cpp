/*
 * Shows a modal QMessageBox for a text, caption and kind, with optional detail below it, and maps
 * the button pressed to a MsgResult.
 */
#include "platform/message_box.h"

#include <QMessageBox>

namespace lp {

QString MessageBoxText(const QString& text) {
  QString shown = text;
  // Only the "\n\r" order is folded; a "\r\n" pair is left as it is.
  shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  return shown;
}

MsgResult ShowMessageBox(const QString& text, const QString& caption, MsgKind kind, QWidget* parent,
                         const QString& detail) {
  // Error keeps these defaults and Information changes only the icon, so both show a single Ok.
  QMessageBox::Icon icon = QMessageBox::Critical;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (kind) {
    case MsgKind::Error:
      break;
    case MsgKind::Question:
      icon = QMessageBox::Question;
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case MsgKind::Information:
      icon = QMessageBox::Information;
      break;
  }
  QMessageBox box(icon, caption, MessageBoxText(text), buttons, parent);
  box.setTextFormat(Qt::PlainText);  // paths may hold "<"
  // As rich text, so that nothing in a path reads as markup.
  if (!detail.isEmpty())
    box.setInformativeText(QStringLiteral("<p>%1</p>").arg(detail.toHtmlEscaped()));
  if (kind == MsgKind::Question) box.setDefaultButton(QMessageBox::Yes);
  box.exec();
  const auto pressed = box.standardButton(box.clickedButton());
  if (kind != MsgKind::Question) return MsgResult::Ok;
  // A question closed without Yes, whether by Escape or by the window's close button, counts as
  // No.
  return pressed == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace lp
