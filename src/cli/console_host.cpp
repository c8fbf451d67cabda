#include "cli/console_host.h"

#include <algorithm>
#include <cstdio>
#include <string>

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

void ConsoleHost::showReading(std::uint64_t done, std::uint64_t total) {
  // From the first second on, a few times a second.
  constexpr auto kFirst = std::chrono::seconds(1);
  constexpr auto kEvery = std::chrono::milliseconds(250);
  const Clock::time_point now = Clock::now();
  if (!progress_ || total == 0 || now - start_ < kFirst || now - drawn_ < kEvery) return;
  const int percent = static_cast<int>(std::min(done, total) * 100 / total);
  drawn_ = now;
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
  const MsgResult answer = ask_();
  start_ = Clock::now();  // the time spent answering is not the reading's
  return answer;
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
