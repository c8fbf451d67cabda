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

MsgResult ConsoleHost::showMessage(RunMessage message, const std::string& /*file*/) {
  if (message != RunMessage::ConfirmOverwrite) return MsgResult::Ok;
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
  const auto byte = [&name](std::size_t i) { return static_cast<unsigned char>(name[i]); };
  const auto tail = [&](std::size_t i) { return i < name.size() && (byte(i) & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = byte(i);
    if (c == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F)
        hex(c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence from here, 0 when it is not one: no overlong
    // forms, no surrogates, nothing past U+10FFFF.
    std::size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF && tail(i + 1)) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && tail(i + 1) && tail(i + 2)) {
      const unsigned char c1 = byte(i + 1);
      if (!(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F)) len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && tail(i + 1) && tail(i + 2) && tail(i + 3)) {
      const unsigned char c1 = byte(i + 1);
      if (!(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F)) len = 4;
    }
    // U+0080..U+009F are controls to a terminal, as is any byte outside a character.
    if (len == 0 || (c == 0xC2 && byte(i + 1) <= 0x9F)) {
      const std::size_t n = len == 0 ? 1 : len;
      for (std::size_t k = 0; k < n; ++k) hex(byte(i + k));
      i += n;
      continue;
    }
    out.append(name, i, len);
    i += len;
  }
  return out;
}

}  // namespace lp::cli
