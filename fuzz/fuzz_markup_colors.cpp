// The markup colouring against a literal, one-visit-per-position rendering of the algorithm: the
// runs must give every character the colour the visits give it, whether the text comes whole
// or in pieces.
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preview/markup_colors.h"

namespace {

using lp::TColor;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "markup colours: %s\n", what);
    std::abort();
  }
}

// Positions 0 to L inclusive are visited; a visit at the end reads nothing and colours nothing.
std::vector<TColor> Reference(const QString& text, TColor textColor, TColor tagColor,
                              TColor valueColor) {
  const qsizetype L = text.size();
  std::vector<TColor> colors(static_cast<size_t>(L));
  bool tag = false, quote = false, opening = false;
  TColor current = textColor;
  for (qsizetype p = 0; p <= L; ++p) {
    const QString s = p < L ? text.mid(p, 1) : QString();
    if (s == u"<" || s == u"{") tag = true;
    if (tag && s == u"\"") {
      if (!quote) {
        quote = true;
        opening = true;
      } else {
        quote = false;
      }
    }
    if (!tag)
      current = textColor;
    else if (!quote)
      current = tagColor;
    else if (!opening)
      current = valueColor;
    if (p < L) colors[static_cast<size_t>(p)] = current;
    opening = false;
    if (s == u">" || s == u"}") tag = false;
  }
  return colors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return -1;
  // The first byte picks the colours (some equal, so runs must merge) and the text's decoding.
  static const TColor kPalettes[][3] = {
      {lp::clBlue, lp::clRed, lp::clGreen}, {1, 1, 2}, {1, 2, 1}, {1, 2, 2}, {7, 7, 7}};
  const unsigned pick = data[0];
  const TColor* c = kPalettes[(pick & 0x7F) % 5];
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const qsizetype n = static_cast<qsizetype>(size - 1);
  QString text;
  if (pick & 0x80) {
    text.resize(n / 2);
    std::memcpy(text.data(), bytes, static_cast<size_t>(n / 2) * 2);  // raw UTF-16, any alignment
  } else {
    text = QString::fromLatin1(bytes, n);
  }

  const std::vector<lp::ColorRun> runs = lp::ComputeMarkupColors(text, c[0], c[1], c[2]);
  const std::vector<TColor> want = Reference(text, c[0], c[1], c[2]);

  Check(text.isEmpty() == runs.empty(), "runs of an empty text, or none for a text");
  qsizetype next = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const lp::ColorRun& r = runs[i];
    Check(r.start == next && r.length > 0, "runs do not tile the text");
    Check(i == 0 || runs[i - 1].color != r.color, "neighbouring runs of one colour");
    for (qsizetype p = r.start; p < r.start + r.length; ++p)
      Check(p < text.size() && want[static_cast<size_t>(p)] == r.color,
            "colour differs from the visits");
    next = r.start + r.length;
  }
  Check(next == text.size(), "runs do not reach the end");

  // The same text fed in pieces of a size the input picks.
  const qsizetype piece = 1 + (n > 1 ? static_cast<unsigned char>(bytes[n - 1]) % 16 : 0);
  lp::MarkupColorizer colorizer(c[0], c[1], c[2]);
  for (qsizetype at = 0; at < text.size(); at += piece)
    colorizer.feed(QStringView(text).sliced(at, std::min(piece, text.size() - at)));
  Check(colorizer.finish() == runs, "pieces give other runs than the whole");
  return 0;
}
