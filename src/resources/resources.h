#pragma once
// The program's embedded resources, looked up by number (texts) and by name (pictures,
// icons, cursors).
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QString>

#include "convert/convert_host.h"

namespace lp::res {

// Text of the string table by number (1..15, no 9); empty when there is none. At most 254
// characters, as the original buffer held.
QString LoadText(int id);

// A bitmap resource ("MAIN", "LINEUP", "LINEDOWN") as stored; throws lp::Error
// "Resource %s not found" when missing.
QImage LoadBitmap(const QString& name);

// An icon resource ("LOG1".."LOG7", "MAINICON"); a null icon when missing.
QIcon LoadIcon(const QString& name);

// A cursor resource ("VESK_22", "VESK_44", "VESK_66", "VESK_88"); returns false when missing.
bool LoadCursor(const QString& name, QCursor* out);

// Every image of an icon resource in stored order (transparent where the mask says so);
// empty when missing.
QList<QImage> LoadIconImages(const QString& name);

// The longest text the string table gives out, and the cut that keeps to it.
inline constexpr int kMaxTextLength = 254;
QString CutText(const QString& text);

}  // namespace lp::res

namespace lp {
// The outline of a picture: every pixel that is not of the key colour (the top-left pixel's).
QRegion MakeWindowRegion(QImage& bitmap);
}  // namespace lp

namespace lp::res {
// The boxes shown when the TEXT or HTML button cannot start its viewer; %1 is the program.
inline constexpr const char* kViewerFailedText =
    "Не удалось запустить «%1».\n\rCannot start \"%1\".";
inline constexpr const char* kNoEditorText =
    "Не найден текстовый редактор.\n\rNo text editor found.";
}  // namespace lp::res

namespace lp::res {
// The status line's text at each stage of a conversion run.
QString RunStageText(RunStage stage);

// A conversion run's message as its box words it.
struct RunMessageWords {
  QString text;
  QString caption;
};
RunMessageWords RunMessageText(RunMessage message);

// The caption of the window's error boxes.
QString WarningCaption();
// Under the overwrite question when the page is a link: the file a "yes" replaces.
QString LinkTargetText(const QString& target);
}  // namespace lp::res
