#pragma once
// The read-only preview pane: shows a file as rich text (RTF) or as plain windows-1251 text,
// and colours HTML markup.
#include <QByteArrayView>
#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>

#include <utility>
#include <vector>

#include "convert/colors.h"
#include "preview/markup_colors.h"

namespace lp {

class PreviewPane : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit PreviewPane(QWidget* parent = nullptr);

  // Replaces the whole content with the file's. Throws lp::FileOpenError
  // ("Cannot open file \"%s\". %s") or lp::Error("Failed to Load Stream"); on failure the
  // previous content stays. A long plain page is added in slices with pending events handled
  // in between; a load started meanwhile replaces it, and the earlier call returns at once,
  // as it does when the pane is deleted or its window closed during the load.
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
  // Counts the edits of the content, so a long task can tell its text is gone.
  quint64 contentChanges() const { return contentChanges_; }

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
  quint64 loadSerial_ = 0;  // the latest load; an older one still adding slices stops
  quint64 contentChanges_ = 0;
  bool redrawSuspended_ = false;
};

// A long plain page is shown a slice of about this many bytes at a time: some 25 ms of work
// here, short enough to keep the window responsive.
inline constexpr qsizetype kPreviewSliceBytes = qsizetype(1) << 19;

// Where the plain-text slice starting at from ends: just after the last line break within
// sliceBytes, a CR LF pair counted as one, so no pair is split and no line is continued by a
// later slice (which would lay a long visible line out again for every slice). A line
// longer than a slice goes whole.
qsizetype PlainSliceEnd(QByteArrayView bytes, qsizetype from, qsizetype sliceBytes);

// Colours the pane's text: markup in tagColor, quoted values in valueColor, the rest in
// textColor. Leaves the focus in the pane, no selection, the caret at the end and in view.
// A long page pauses for pending events now and then; if the content changes or the pane is
// deleted meanwhile, it stops and colours nothing.
void ColorizeMarkup(PreviewPane* edit, TColor textColor, TColor tagColor, TColor valueColor);

}  // namespace lp
