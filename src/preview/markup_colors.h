#pragma once
// The colours of HTML markup in a text: tags, quoted values inside tags, and the rest.
#include <QStringView>

#include <vector>

#include "convert/colors.h"

namespace lp {

// A stretch of characters [start, start + length) shown in one colour.
struct ColorRun {
  qsizetype start = 0;
  qsizetype length = 0;
  TColor color = 0;
  friend bool operator==(const ColorRun&, const ColorRun&) = default;
};

// Visits every character once, in order: "<" or "{" opens a tag, ">" or "}" closes it after
// the character has been coloured; a double quote inside a tag toggles the quote state, which
// outlives the tag. Neighbouring characters of one colour form one run; the runs cover the
// whole text. The text may come in pieces: the runs are those of the pieces joined.
class MarkupColorizer {
public:
  MarkupColorizer(TColor textColor, TColor tagColor, TColor valueColor,
                  qsizetype expectedLength = 0);

  void feed(QStringView piece);
  std::vector<ColorRun> finish();

private:
  TColor textColor_, tagColor_, valueColor_;
  bool inTag_ = false;
  bool inQuote_ = false;
  TColor runColor_;
  qsizetype runStart_ = 0;
  qsizetype fed_ = 0;
  std::vector<ColorRun> runs_;
};

std::vector<ColorRun> ComputeMarkupColors(QStringView text, TColor textColor, TColor tagColor,
                                          TColor valueColor);

}  // namespace lp
