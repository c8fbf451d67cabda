#pragma once
// Modal message boxes with a fixed text, caption, icon and buttons.
#include <QString>

#include "convert/convert_host.h"

class QWidget;

namespace lp {

enum class MsgKind {
  Error,        // error icon, OK
  Question,     // question icon, Yes and No
  Information,  // information icon, OK
};

// The text as the box shows it: each LF CR pair is one line break.
QString MessageBoxText(const QString& text);

// Error and Information boxes have OK; Question has Yes and No and returns Yes only when Yes
// was pressed. DETAIL, when given, is a second paragraph under the text.
MsgResult ShowMessageBox(const QString& text, const QString& caption, MsgKind kind,
                         QWidget* parent = nullptr, const QString& detail = {});

}  // namespace lp
