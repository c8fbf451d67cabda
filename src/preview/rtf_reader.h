#pragma once
// A small reader of rich text (RTF): paragraphs of text with bold, italic, underline, size and
// colour. Everything else in the file (fonts, styles, pictures, document info) is skipped.
#include <QByteArrayView>
#include <QString>
#include <QTextCharFormat>

#include <optional>
#include <vector>

namespace lp {

struct RtfRun {
  QString text;  // \line gives U+2028, \tab a tab
  QTextCharFormat format;
};

struct RtfParagraph {
  std::vector<RtfRun> runs;  // neighbouring runs differ in format
};

// True when the bytes start the way every RTF file does ("{\rtf").
bool LooksLikeRtf(QByteArrayView bytes);

// The paragraphs of an RTF file, or nothing when the bytes are not well-formed RTF. Text bytes
// and \'hh are read in windows-1251, \uN as UTF-16 with its fallback characters skipped.
std::optional<std::vector<RtfParagraph>> ParseRtf(QByteArrayView bytes);

}  // namespace lp
