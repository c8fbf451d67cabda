#include "preview/preview_accessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

#include "preview/preview_pane.h"

namespace lp {
namespace {

// Words and sentences are looked for this far either side of the offset.
constexpr qint64 kBoundaryWindow = 4096;
// A longer line is read by screen lines where a paragraph is asked for.
constexpr qint64 kLongestParagraph = qint64(1) << 16;

class PreviewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit PreviewAccessible(PreviewPane* pane)
      : QAccessibleWidget(pane, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  // Selection: one at most.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !pane()->hasSelection()) return;
    const qint64 a = pane()->anchorPosition(), c = pane()->cursorPosition();
    *start = int(std::min(a, c));
    *end = int(std::max(a, c));
  }
  int selectionCount() const override { return pane()->hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) pane()->setCursorPosition(pane()->cursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) pane()->setSelection(start, end);
  }

  int cursorPosition() const override { return int(pane()->cursorPosition()); }
  void setCursorPosition(int position) override { pane()->setCursorPosition(position); }

  QString text(int start, int end) const override { return pane()->textBetween(start, end); }
  int characterCount() const override { return int(pane()->textLength()); }

  // The default answers read the whole text to find one word: these read around the offset.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    return answer(segment(offset, type), start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    const auto at = segment(offset, type);
    if (at.first <= 0) return answer({0, 0}, start, end);
    return answer(segment(at.first - 1, type), start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    const auto at = segment(offset, type);
    const qint64 n = pane()->textLength();
    if (at.second >= n) return answer({n, n}, start, end);
    return answer(segment(at.second, type), start, end);
  }

  QRect characterRect(int offset) const override {
    const QRect r = pane()->characterRect(offset);
    if (r.isEmpty()) return {};
    return QRect(pane()->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    if (!pane()->viewport()->rect().contains(local)) return -1;
    return int(pane()->positionAt(local));
  }
  void scrollToSubstring(int start, int) override { pane()->scrollToPosition(start); }
  QString attributes(int offset, int* start, int* end) const override {
    Q_UNUSED(offset);
    *start = 0;
    *end = characterCount();
    return {};
  }

private:
  PreviewPane* pane() const { return static_cast<PreviewPane*>(widget()); }

  QString answer(std::pair<qint64, qint64> range, int* start, int* end) const {
    *start = int(range.first);
    *end = int(range.second);
    return pane()->textBetween(range.first, range.second);
  }

  // [start, end) of the piece of the given kind that holds offset.
  std::pair<qint64, qint64> segment(qint64 offset, QAccessible::TextBoundaryType type) const {
    const qint64 n = pane()->textLength();
    offset = std::clamp<qint64>(offset, 0, n);
    switch (type) {
      case QAccessible::CharBoundary: {
        if (offset >= n) return {n, n};
        const QString two = pane()->textBetween(offset, offset + 2);
        const bool pair = two.size() == 2 && two[0].isHighSurrogate() && two[1].isLowSurrogate();
        return {offset, offset + (pair ? 2 : 1)};
      }
      case QAccessible::LineBoundary:
        return pane()->screenLineAround(offset);
      case QAccessible::ParagraphBoundary: {
        const auto line = pane()->lineAround(offset);
        if (line.second - line.first > kLongestParagraph) return pane()->screenLineAround(offset);
        return line;
      }
      case QAccessible::NoBoundary:
        return {0, n};
      case QAccessible::WordBoundary:
      case QAccessible::SentenceBoundary: {
        if (offset >= n) return {n, n};
        const auto line = pane()->lineAround(offset);
        const qint64 from = std::max(line.first, offset - kBoundaryWindow);
        const qint64 to = std::min(line.second, offset + kBoundaryWindow);
        const QString str = pane()->textBetween(from, to);
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary
                                       ? QTextBoundaryFinder::Word
                                       : QTextBoundaryFinder::Sentence,
                                   str);
        const qsizetype at = offset - from;
        finder.setPosition(at);
        qsizetype a = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
        finder.setPosition(at);
        qsizetype b = finder.toNextBoundary();
        if (a < 0) a = 0;
        if (b < 0) b = str.size();
        return {from + a, from + b};
      }
    }
    return {offset, offset};
  }
};

QAccessibleInterface* PreviewFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("lp::PreviewPane") && object && object->isWidgetType())
    return new PreviewAccessible(static_cast<PreviewPane*>(object));
  return nullptr;
}

}  // namespace

void InstallPreviewAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&PreviewFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace lp
