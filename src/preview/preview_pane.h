#pragma once
// The read-only preview pane: shows a file as rich text (RTF) or as plain windows-1251 text,
// and colours HTML markup.
#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>

#include <utility>
#include <vector>

#include "convert/conversion_run.h"
#include "preview/markup_colors.h"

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
  bool updatesSuspended() const { return updateCount_ > 0; }

  // One step of the vertical scroll bar, which is one visual line of the wrapped text.
  void scrollLineUp();
  void scrollLineDown();

  // Markup colours for the current content (document positions). Blocks receive them when
  // they are painted or asked about; any change of the content drops them.
  void setColorRuns(std::vector<ColorRun> runs);
  bool hasColorRuns() const { return !runs_.empty(); }

  // The colour character pos is drawn in: its markup colour after a colouring, else the
  // colour of its own character format, else the pane's text colour.
  QColor effectiveColorAt(int pos);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void contentChanged();
  void ensureBlockColors(QTextBlock block);
  const QTextCharFormat& formatFor(TColor color);

  std::vector<ColorRun> runs_;
  std::vector<std::pair<TColor, QTextCharFormat>> formats_;
  int generation_ = 0;  // blocks whose user state equals it carry the current colours
  int updateCount_ = 0;
  bool redrawSuspended_ = false;
};

// Colours the pane's text: markup in tagColor, quoted values in valueColor, the rest in
// textColor. Leaves the focus in the pane, no selection, the caret at the end and in view.
void ColorizeMarkup(PreviewPane* edit, TColor textColor, TColor tagColor, TColor valueColor);

}  // namespace lp
