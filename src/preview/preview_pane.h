#pragma once
// The read-only preview pane: shows a file as rich text (RTF) or as plain windows-1251 text,
// and colours HTML markup.
#include <QPlainTextEdit>
#include <QString>

#include "convert/conversion_run.h"

namespace lp {

class PreviewPane : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit PreviewPane(QWidget* parent = nullptr);

  // Replaces the whole content with the file's. Throws lp::FileOpenError
  // ("Cannot open file \"%s\". %s") or lp::Error("Failed to Load Stream"); on failure the
  // previous content stays.
  void loadFromFile(const QString& path);

  // Redraw suspension; calls nest, only the outermost pair acts.
  void beginUpdate();
  void endUpdate();

  void scrollLineUp();
  void scrollLineDown();
};

// Colours the pane's text: markup in tagColor, quoted values in valueColor, the rest in
// textColor. Leaves the focus in the pane, no selection, the caret at the end and in view.
void ColorizeMarkup(PreviewPane* edit, TColor textColor, TColor tagColor, TColor valueColor);

}  // namespace lp
