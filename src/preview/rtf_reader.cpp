#include "preview/rtf_reader.h"

#include <QColor>
#include <QFont>

#include <array>
#include <string_view>

#include "platform/codepage.h"

namespace lp {
namespace {

struct CharState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 0;  // 0: the pane's own size
  int color = 0;       // index into the colour table; 0 is the automatic colour
  friend bool operator==(const CharState&, const CharState&) = default;
};

enum class Dest { Text, Skip, ColorTable };

struct Group {
  CharState chars;
  int ucSkip = 1;
  Dest dest = Dest::Text;
};

struct PendingRun {
  QString text;
  CharState chars;
};

// Groups whose content is never shown.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::array<std::string_view, 34> kWords = {
      "fonttbl",      "stylesheet", "info",      "pict",
      "object",       "header",     "headerl",   "headerr",
      "headerf",      "footer",     "footerl",   "footerr",
      "footerf",      "footnote",   "listtable", "listoverridetable",
      "revtbl",       "rsidtbl",    "themedata", "colorschememapping",
      "latentstyles", "datastore",  "xmlnstbl",  "generator",
      "filetbl",      "private",    "mmathPr",   "fldinst",
      "nonshppict",   "pntext",     "pntxta",    "pntxtb",
      "bkmkstart",    "bkmkend"};
  for (std::string_view w : kWords)
    if (w == word) return true;
  return false;
}

const std::array<char16_t, 256>& Cp1251Table() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    const QString s = DecodeCp1251(QByteArrayView(bytes, 256));
    for (int i = 0; i < 256; ++i) t[i] = i < s.size() ? s[i].unicode() : static_cast<char16_t>(i);
    return t;
  }();
  return table;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

class Parser {
public:
  explicit Parser(QByteArrayView bytes) : data_(bytes.data()), size_(bytes.size()) {}

  std::optional<std::vector<RtfParagraph>> run() {
    while (pos_ < size_) {
      const char c = data_[pos_];
      if (c == '{') {
        ++pos_;
        skipCount_ = 0;
        groups_.push_back(groups_.empty() ? Group{} : groups_.back());
      } else if (c == '}') {
        ++pos_;
        skipCount_ = 0;
        if (groups_.empty()) return std::nullopt;
        groups_.pop_back();
        if (groups_.empty()) return finish();  // whatever follows the outer group is not RTF
      } else if (groups_.empty()) {
        return std::nullopt;  // text outside every group
      } else if (c == '\\') {
        ++pos_;
        if (!readControl()) return std::nullopt;
      } else {
        ++pos_;
        if (c == '\r' || c == '\n' || c == '\0') continue;
        addChar(Cp1251Table()[static_cast<unsigned char>(c)]);
      }
    }
    return std::nullopt;  // the outer group never closed
  }

private:
  Group& group() { return groups_.back(); }

  // A character of the text; the first ones after \uN are its fallback and are dropped.
  void addChar(char16_t ch) {
    if (skipCount_ > 0) {
      --skipCount_;
      return;
    }
    if (group().dest == Dest::Text) append(QChar(ch));
    if (group().dest == Dest::ColorTable && ch == u';') endColor();
  }

  void append(QChar ch) {
    std::vector<PendingRun>& runs = pending_.back();
    if (runs.empty() || !(runs.back().chars == group().chars))
      runs.push_back({QString(), group().chars});
    runs.back().text.append(ch);
  }

  void endParagraph() {
    if (group().dest != Dest::Text) return;
    pending_.emplace_back();
  }

  void endColor() {
    colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
    red_ = green_ = blue_ = 0;
    colorSet_ = false;
  }

  // After a backslash: a control symbol or a control word with its optional parameter.
  bool readControl() {
    if (pos_ >= size_) return false;
    const char c = data_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      if (c == '\'') {
        if (pos_ + 2 > size_) return false;
        const int hi = HexValue(data_[pos_]);
        const int lo = HexValue(data_[pos_ + 1]);
        if (hi < 0 || lo < 0) return false;
        pos_ += 2;
        addChar(Cp1251Table()[static_cast<unsigned>(hi * 16 + lo)]);
        return true;
      }
      if (skipCount_ > 0) {
        --skipCount_;
        return true;
      }
      switch (c) {
        case '\\':
        case '{':
        case '}':
          addChar(static_cast<char16_t>(c));
          break;
        case '~':
          addChar(u'\u00A0');
          break;
        case '_':
          addChar(u'\u2011');
          break;
        case '*':
          group().dest = Dest::Skip;
          break;
        case '\r':
        case '\n':
          endParagraph();
          break;
        default:
          break;  // \- optional hyphen, \| \: index marks
      }
      return true;
    }

    const qsizetype wordStart = pos_;
    while (pos_ < size_ && IsLetter(data_[pos_])) ++pos_;
    if (pos_ - wordStart > 32) return false;
    const std::string_view word(data_ + wordStart, static_cast<size_t>(pos_ - wordStart));

    bool hasParam = false;
    long long param = 0;
    bool negative = false;
    if (pos_ < size_ && data_[pos_] == '-' && pos_ + 1 < size_ && IsDigit(data_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    const qsizetype digitStart = pos_;
    while (pos_ < size_ && IsDigit(data_[pos_])) {
      param = param * 10 + (data_[pos_] - '0');
      ++pos_;
      if (pos_ - digitStart > 10) return false;
    }
    hasParam = pos_ > digitStart;
    if (negative) param = -param;
    if (pos_ < size_ && data_[pos_] == ' ') ++pos_;

    if (word == "bin") {
      if (param < 0 || param > size_ - pos_) return false;
      pos_ += static_cast<qsizetype>(param);
      return true;
    }
    if (skipCount_ > 0) {
      --skipCount_;
      return true;
    }
    applyWord(word, hasParam, static_cast<int>(param));
    return true;
  }

  void applyWord(std::string_view w, bool hasParam, int param) {
    Group& g = group();
    const bool on = !hasParam || param != 0;
    if (IsSkippedDestination(w)) {
      g.dest = Dest::Skip;
    } else if (w == "colortbl") {
      if (g.dest != Dest::Skip) g.dest = Dest::ColorTable;
    } else if (g.dest == Dest::ColorTable) {
      if (w == "red")
        red_ = param, colorSet_ = true;
      else if (w == "green")
        green_ = param, colorSet_ = true;
      else if (w == "blue")
        blue_ = param, colorSet_ = true;
    } else if (w == "par" || w == "sect" || w == "page" || w == "row" || w == "nestrow") {
      endParagraph();
    } else if (w == "line") {
      addChar(u'\u2028');
    } else if (w == "tab" || w == "cell" || w == "nestcell") {
      addChar(u'\t');
    } else if (w == "b") {
      g.chars.bold = on;
    } else if (w == "i") {
      g.chars.italic = on;
    } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" ||
               w == "ulwave" || w == "ulth") {
      g.chars.underline = on;
    } else if (w == "ulnone") {
      g.chars.underline = false;
    } else if (w == "plain") {
      g.chars = CharState{};
    } else if (w == "fs") {
      g.chars.halfPoints = hasParam && param > 0 ? param : 24;
    } else if (w == "cf") {
      g.chars.color = hasParam && param > 0 ? param : 0;
    } else if (w == "uc") {
      g.ucSkip = hasParam && param >= 0 ? param : 1;
    } else if (w == "u") {
      if (g.dest == Dest::Text)
        append(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param)));
      skipCount_ = g.ucSkip;
    } else if (w == "emdash") {
      addChar(u'\u2014');
    } else if (w == "endash") {
      addChar(u'\u2013');
    } else if (w == "bullet") {
      addChar(u'\u2022');
    } else if (w == "lquote") {
      addChar(u'\u2018');
    } else if (w == "rquote") {
      addChar(u'\u2019');
    } else if (w == "ldblquote") {
      addChar(u'\u201C');
    } else if (w == "rdblquote") {
      addChar(u'\u201D');
    }
  }

  QTextCharFormat formatOf(const CharState& s) const {
    QTextCharFormat f;
    if (s.bold) f.setFontWeight(QFont::Bold);
    if (s.italic) f.setFontItalic(true);
    if (s.underline) f.setFontUnderline(true);
    if (s.halfPoints > 0) f.setFontPointSize(s.halfPoints / 2.0);
    if (s.color > 0 && s.color < static_cast<int>(colors_.size()) && colors_[s.color].isValid())
      f.setForeground(colors_[s.color]);
    return f;
  }

  std::vector<RtfParagraph> finish() {
    // The mark that ends the last paragraph is the document's own end.
    if (pending_.size() > 1 && pending_.back().empty()) pending_.pop_back();
    std::vector<RtfParagraph> out;
    out.reserve(pending_.size());
    for (std::vector<PendingRun>& runs : pending_) {
      RtfParagraph para;
      for (PendingRun& r : runs) {
        QTextCharFormat f = formatOf(r.chars);
        if (!para.runs.empty() && para.runs.back().format == f)
          para.runs.back().text += r.text;
        else
          para.runs.push_back({std::move(r.text), std::move(f)});
      }
      out.push_back(std::move(para));
    }
    return out;
  }

  const char* data_;
  qsizetype size_;
  qsizetype pos_ = 0;
  int skipCount_ = 0;
  std::vector<Group> groups_;
  std::vector<std::vector<PendingRun>> pending_{1};
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;
};

}  // namespace

bool LooksLikeRtf(QByteArrayView bytes) {
  return bytes.startsWith("{\\rtf");
}

std::optional<std::vector<RtfParagraph>> ParseRtf(QByteArrayView bytes) {
  if (!LooksLikeRtf(bytes)) return std::nullopt;
  return Parser(bytes).run();
}

}  // namespace lp
