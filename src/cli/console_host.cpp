#include "cli/console_host.h"

#include <cstdio>

namespace lp::cli {

ConsoleHost::ConsoleHost(std::string source, std::string dest, std::function<MsgResult()> ask,
                         bool progress)
    : source_(std::move(source)),
      dest_(std::move(dest)),
      ask_(std::move(ask)),
      progress_(progress) {}

void ConsoleHost::clearBar() {
  if (shownPercent_ < 0) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shownPercent_ = -1;
}

void ConsoleHost::setProgressPos(std::int64_t pos) {
  if (!progress_ || max_ <= 0 || pos <= 0) {
    clearBar();
    return;
  }
  const int percent = static_cast<int>(pos * 100 / max_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent);
  std::fflush(stderr);
}

void ConsoleHost::setConvertEnabled(bool enabled) {
  // Enabled again only at the end of the run, on every path out of it.
  if (enabled) clearBar();
}

MsgResult ConsoleHost::messageBox(const std::string&, const std::string&, MsgKind kind) {
  if (kind != MsgKind::Question) return MsgResult::Ok;
  clearBar();
  return ask_();
}

std::string EscapeName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  auto hex = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      hex(c);
    } else if (c == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080..U+009F, which terminals take as controls.
      hex(c);
      hex(static_cast<unsigned char>(name[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace lp::cli
