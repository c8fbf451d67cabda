#include "preview/markup_colors.h"

namespace lp {

std::vector<ColorRun> ComputeMarkupColors(QStringView text, TColor textColor, TColor tagColor,
                                          TColor valueColor) {
  std::vector<ColorRun> runs;
  const qsizetype n = text.size();
  if (n == 0) return runs;
  runs.reserve(static_cast<size_t>(n / 16 + 1));

  const char16_t* chars = text.utf16();
  bool inTag = false;
  bool inQuote = false;
  TColor current = textColor;
  TColor runColor = textColor;
  qsizetype runStart = 0;
  for (qsizetype p = 0; p < n; ++p) {
    const char16_t c = chars[p];
    bool opening = false;
    if (c == u'<' || c == u'{') inTag = true;
    if (inTag && c == u'"') {
      opening = !inQuote;
      inQuote = !inQuote;
    }
    if (!inTag)
      current = textColor;
    else if (!inQuote)
      current = tagColor;
    else if (!opening)
      current = valueColor;
    // An opening quote keeps the colour of the character before it.
    if (current != runColor) {
      if (p > runStart) runs.push_back({runStart, p - runStart, runColor});
      runStart = p;
      runColor = current;
    }
    if (c == u'>' || c == u'}') inTag = false;
  }
  runs.push_back({runStart, n - runStart, runColor});
  return runs;
}

}  // namespace lp
