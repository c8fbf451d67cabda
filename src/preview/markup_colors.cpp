#include "preview/markup_colors.h"

namespace lp {

MarkupColorizer::MarkupColorizer(TColor textColor, TColor tagColor, TColor valueColor,
                                 qsizetype expectedLength)
    : textColor_(textColor), tagColor_(tagColor), valueColor_(valueColor), runColor_(textColor) {
  // Pages run to several runs per line; space reserved and never written costs nothing, and a
  // regrown vector costs a copy of millions of runs.
  runs_.reserve(static_cast<size_t>(expectedLength / 8 + 1));
}

namespace {

// Only these characters change the state; the others take the colour of the one before.
constexpr bool IsMarkupSign(char16_t c) {
  return c == u'<' || c == u'{' || c == u'"' || c == u'>' || c == u'}';
}

}  // namespace

void MarkupColorizer::feed(QStringView piece) {
  const char16_t* chars = piece.utf16();
  const qsizetype n = piece.size();
  bool inTag = inTag_, inQuote = inQuote_;
  TColor runColor = runColor_;
  qsizetype runStart = runStart_;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = chars[i];
    if (!IsMarkupSign(c)) {
      // A plain character takes the colour its state gives; while that is the run's colour,
      // skip ahead to the next sign.
      const TColor current = !inTag ? textColor_ : inQuote ? valueColor_ : tagColor_;
      if (current == runColor) {
        while (i + 1 < n && !IsMarkupSign(chars[i + 1])) ++i;
        continue;
      }
    }
    bool opening = false;
    if (c == u'<' || c == u'{') inTag = true;
    if (inTag && c == u'"') {
      opening = !inQuote;
      inQuote = !inQuote;
    }
    TColor current;
    if (!inTag)
      current = textColor_;
    else if (!inQuote)
      current = tagColor_;
    else if (!opening)
      current = valueColor_;
    else
      current = runColor;  // an opening quote keeps the colour of the character before it
    if (current != runColor) {
      const qsizetype p = fed_ + i;
      if (p > runStart) runs_.push_back({runStart, p - runStart, runColor});
      runStart = p;
      runColor = current;
    }
    if (c == u'>' || c == u'}') inTag = false;
  }
  inTag_ = inTag;
  inQuote_ = inQuote;
  runColor_ = runColor;
  runStart_ = runStart;
  fed_ += n;
}

std::vector<ColorRun> MarkupColorizer::finish() {
  if (fed_ > 0) runs_.push_back({runStart_, fed_ - runStart_, runColor_});
  std::vector<ColorRun> runs = std::move(runs_);
  runs_.clear();
  return runs;
}

std::vector<ColorRun> ComputeMarkupColors(QStringView text, TColor textColor, TColor tagColor,
                                          TColor valueColor) {
  MarkupColorizer colorizer(textColor, tagColor, valueColor, text.size());
  colorizer.feed(text);
  return colorizer.finish();
}

}  // namespace lp
