#include "cli/console_host.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace lp::cli {

void PrintLine(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\n\r") == 0) {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

ConsoleHost::ConsoleHost(const RunPaths& paths, std::string source, std::string dest,
                         bool overwrite, bool progress)
    : paths_(paths),
      source_(std::move(source)),
      dest_(std::move(dest)),
      overwrite_(overwrite),
      progress_(progress) {}

void ConsoleHost::clearBar() {
  if (shownPercent_ < 0) return;
  std::fputs("\r\033[K", stderr);
  shownPercent_ = -1;
}

void ConsoleHost::setStatus(const std::string& text) {
  clearBar();
  PrintLine(text);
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

MsgResult ConsoleHost::messageBox(const std::string& text, const std::string& caption,
                                  MsgKind kind) {
  clearBar();
  if (kind != MsgKind::Question) {
    if (kind == MsgKind::Information) converted_ = true;
    PrintLine(caption + ": " + text);
    return MsgResult::Ok;
  }
  if (overwrite_) return MsgResult::Yes;
  PrintLine(caption + ": " + paths_.DestFileName + "\n\r" + text);
  if (!::isatty(STDIN_FILENO)) {
    PrintLine("leafpress-convert: not overwritten (standard input is not a terminal; use --force)");
    return MsgResult::No;
  }
  std::fputs("[y/n] ", stderr);
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return MsgResult::No;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "д" ||
                 answer == "Д" || answer == "да"
             ? MsgResult::Yes
             : MsgResult::No;
}

}  // namespace lp::cli
