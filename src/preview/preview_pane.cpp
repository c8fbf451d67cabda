#include "preview/preview_pane.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "convert/colors.h"
#include "convert/errors.h"
#include "platform/codepage.h"
#include "platform/process_messages.h"
#include "preview/rtf_reader.h"

namespace lp {
namespace {

std::string FullPath(const QString& path) {
  if (path.isEmpty()) return std::string();
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
}

[[noreturn]] void ThrowLoadFailed() {
  throw Error("Failed to Load Stream");
}

// Reads a regular file whole. Folders, pipes and devices are refused before any read, so a
// FIFO without a writer or an endless device cannot hang the window. A long file is read a
// few megabytes at a time with between() called in the pauses; when it returns false the
// read is abandoned and nothing comes back.
std::optional<QByteArray> ReadWholeFile(const QString& path, const std::function<bool()>& between) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = path.isEmpty()
                     ? (errno = ENOENT, -1)
                     : ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    throw FileOpenError("Cannot open file \"" + FullPath(path) + "\". " + std::strerror(err));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) ThrowLoadFailed();

  constexpr qsizetype kPiece = qsizetype(4) << 20;
  QByteArray bytes;
  // One byte over the size, so the end shows without growing the buffer.
  bytes.resize(std::max<qsizetype>(static_cast<qsizetype>(st.st_size) + 1, 1 << 16));
  qsizetype size = 0;
  qsizetype nextPause = kPiece;
  for (;;) {
    if (size >= nextPause) {
      nextPause = size + kPiece;
      if (!between()) return std::nullopt;
    }
    if (size == bytes.size())
      bytes.resize(size + std::max(size / 2, qsizetype(1) << 16));  // it grew
    const ssize_t got =
        ::read(fd, bytes.data() + size, static_cast<size_t>(std::min(kPiece, bytes.size() - size)));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowLoadFailed();
    }
    size += got;
  }
  bytes.truncate(size);
  return bytes;
}

}  // namespace

qsizetype PlainSliceEnd(QByteArrayView bytes, qsizetype from, qsizetype sliceBytes) {
  const qsizetype size = bytes.size();
  if (size - from <= sliceBytes) return size;
  const char* data = bytes.constData();
  const auto endAfterBreak = [&](qsizetype at) {
    return data[at] == '\r' && at + 1 < size && data[at + 1] == '\n' ? at + 2 : at + 1;
  };
  for (qsizetype at = from + sliceBytes - 1; at >= from; --at)
    if (data[at] == '\n' || data[at] == '\r') return endAfterBreak(at);
  for (qsizetype at = from + sliceBytes; at < size; ++at)
    if (data[at] == '\n' || data[at] == '\r') return endAfterBreak(at);
  return size;
}

PreviewPane::PreviewPane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selection shows only while the pane has the focus: drawn without focus, it has neither
  // background nor text colour of its own.
  QPalette colours = palette();
  colours.setBrush(QPalette::Inactive, QPalette::Highlight, Qt::NoBrush);
  colours.setBrush(QPalette::Inactive, QPalette::HighlightedText, Qt::NoBrush);
  setPalette(colours);
  connect(document(), &QTextDocument::contentsChange, this, &PreviewPane::contentChanged);
}

void PreviewPane::loadFromFile(const QString& path) {
  // A long file is read and shown in pieces with pending events handled in between. A load
  // started meanwhile owns the pane from then on; a deleted or closed pane needs the rest no
  // more. Either way this one stops.
  const QPointer<PreviewPane> self(this);
  const bool shown = isVisible();
  const quint64 before = loadSerial_;
  const auto stillWanted = [&](quint64 serial) {
    ProcessMessages();
    return !self.isNull() && loadSerial_ == serial && (!shown || isVisible());
  };
  const std::optional<QByteArray> read = ReadWholeFile(path, [&] { return stillWanted(before); });
  if (!read) return;
  const QByteArray& bytes = *read;
  // A newer load that fails leaves this one running, so the count moves only once the file is in.
  const quint64 load = ++loadSerial_;
  QTextDocument* doc = document();
  if (std::optional<std::vector<RtfParagraph>> rich = ParseRtf(bytes)) {
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    bool first = true;
    for (const RtfParagraph& para : *rich) {
      if (!first) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
      first = false;
      for (const RtfRun& run : para.runs) cursor.insertText(run.text, run.format);
    }
    cursor.endEditBlock();
    setTextCursor(QTextCursor(doc));
    verticalScrollBar()->setValue(0);
    return;
  }

  // The document's own setPlainText: the widget's would carry the caret's character format
  // (say, bold red from a rich file) over the new text.
  qsizetype from = 0;
  qsizetype to = PlainSliceEnd(bytes, from, kPreviewSliceBytes);
  // A page of several slices needs the scroll bar. Shown from the start, it does not narrow
  // the text later, which would have the layout visit every line of the page again.
  struct PolicyBack {
    QPointer<PreviewPane> pane;
    Qt::ScrollBarPolicy policy;
    ~PolicyBack() {
      if (pane) pane->setVerticalScrollBarPolicy(policy);
    }
  };
  std::optional<PolicyBack> policyBack;
  if (to < bytes.size()) {
    policyBack.emplace(PolicyBack{self, verticalScrollBarPolicy()});
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  doc->setPlainText(DecodeCp1251(QByteArrayView(bytes).sliced(from, to - from)));
  setTextCursor(QTextCursor(doc));
  verticalScrollBar()->setValue(0);

  // The first screen paints at once; the rest arrives a slice at a time.
  while (to < bytes.size()) {
    if (!stillWanted(load)) return;
    from = to;
    to = PlainSliceEnd(bytes, from, kPreviewSliceBytes);
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(DecodeCp1251(QByteArrayView(bytes).sliced(from, to - from)));
  }
}

void PreviewPane::beginUpdate() {
  if (updateCount_++ == 0 && isVisible()) {
    viewport()->setUpdatesEnabled(false);
    redrawSuspended_ = true;
  }
}

void PreviewPane::endUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ > 0) return;
  if (redrawSuspended_) {
    redrawSuspended_ = false;
    viewport()->setUpdatesEnabled(true);
    viewport()->repaint();
  }
  emit textChanged();
}

void PreviewPane::scrollLineUp() {
  verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
}

void PreviewPane::scrollLineDown() {
  verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void PreviewPane::setColorRuns(std::vector<ColorRun> runs) {
  runs_ = std::move(runs);
  ++generation_;
  viewport()->update();
}

void PreviewPane::contentChanged() {
  // Positions no longer match: blocks that still carry colours shed them when next painted.
  ++contentChanges_;
  runs_.clear();
  ++generation_;
}

const QTextCharFormat& PreviewPane::formatFor(TColor color) {
  for (const auto& [c, f] : formats_)
    if (c == color) return f;
  QTextCharFormat f;
  f.setForeground(ToColor<QColor>(color));
  formats_.emplace_back(color, f);
  return formats_.back().second;
}

void PreviewPane::ensureBlockColors(QTextBlock block) {
  if (!block.isValid() || block.userState() == generation_) return;
  QTextLayout* layout = block.layout();
  QList<QTextLayout::FormatRange> ranges;
  const qsizetype start = block.position();
  const qsizetype end = start + block.length() - 1;  // the block's separator needs no colour
  if (!runs_.empty() && end > start) {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), start,
                               [](qsizetype pos, const ColorRun& r) { return pos < r.start; });
    if (it != runs_.begin()) --it;
    for (; it != runs_.end() && it->start < end; ++it) {
      const qsizetype from = std::max(start, it->start);
      const qsizetype to = std::min(end, it->start + it->length);
      if (to > from)
        ranges.append(
            {static_cast<int>(from - start), static_cast<int>(to - from), formatFor(it->color)});
    }
  }
  if (!ranges.isEmpty() || !layout->formats().isEmpty()) layout->setFormats(ranges);
  block.setUserState(generation_);
}

void PreviewPane::paintEvent(QPaintEvent* event) {
  // Colours reach a block when it is first drawn, so a long page costs only what is shown.
  QTextBlock block = firstVisibleBlock();
  QPointF offset = contentOffset();
  const qreal bottom = event->rect().bottom();
  while (block.isValid()) {
    ensureBlockColors(block);
    const QRectF r = blockBoundingRect(block).translated(offset);
    if (r.top() > bottom) break;
    offset.ry() += r.height();
    block = block.next();
  }
  QPlainTextEdit::paintEvent(event);
}

QColor PreviewPane::effectiveColorAt(int pos) {
  const QTextBlock block = document()->findBlock(pos);
  if (block.isValid()) {
    ensureBlockColors(block);
    const int rel = pos - block.position();
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
      if (rel >= it->start && rel < it->start + it->length &&
          it->format.hasProperty(QTextFormat::ForegroundBrush))
        return it->format.foreground().color();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (pos >= frag.position() && pos < frag.position() + frag.length()) {
        if (frag.charFormat().hasProperty(QTextFormat::ForegroundBrush))
          return frag.charFormat().foreground().color();
        break;
      }
    }
  }
  return palette().color(QPalette::Text);
}

void ColorizeMarkup(PreviewPane* edit, TColor textColor, TColor tagColor, TColor valueColor) {
  if (edit == nullptr) return;
  edit->setFocus();
  // Block by block, each followed by its separator: a copy of a long page's whole text would
  // cost more than the colouring. A long page pauses for pending events now and then, as its
  // load did; a page loaded meanwhile, or the pane gone, makes these colours pointless.
  const QPointer<PreviewPane> alive(edit);
  const quint64 content = edit->contentChanges();
  const QTextDocument* doc = edit->document();
  MarkupColorizer colorizer(textColor, tagColor, valueColor, doc->characterCount());
  static constexpr char16_t kSeparator = QChar::ParagraphSeparator;
  qsizetype sincePause = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    colorizer.feed(block.text());
    colorizer.feed(QStringView(&kSeparator, 1));
    sincePause += block.length();
    if (sincePause >= kPreviewSliceBytes) {
      sincePause = 0;
      ProcessMessages();
      if (alive.isNull() || edit->contentChanges() != content) return;
    }
  }
  edit->setColorRuns(colorizer.finish());
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(QTextCursor::End);
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

}  // namespace lp
