#pragma once
// The conversion run's window, played on a terminal: the stages and messages stay unshown but
// for the overwrite question; the run's outcome tells the caller what happened.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "convert/conversion_run.h"

namespace lp::cli {

class ConsoleHost : public ConvertHost {
public:
  // ask: answers the overwrite question. progress: draw a bar on standard error for a source
  // whose reading takes more than a second.
  ConsoleHost(std::string source, std::string dest, std::function<MsgResult()> ask, bool progress);

  void setStatus(RunStage) override {}
  void setProgressMax(std::int64_t) override {}
  // The window's steps after the reading take no time here: the bar shows the reading alone.
  void setProgressPos(std::int64_t) override {}
  void setConvertEnabled(bool enabled) override;
  std::string sourceText() override { return source_; }
  std::string destText() override { return dest_; }
  MsgResult showMessage(RunMessage message, const std::string& file) override;
  void processMessages() override {}
  void setHourglass(bool) override {}
  void loadPreview(const std::string&) override {}
  void beginPreviewUpdate() override {}
  void endPreviewUpdate() override {}
  void colorizePreview(TColor, TColor, TColor) override {}
  void pointViewerAtPage() override {}
  void showReading(std::uint64_t done, std::uint64_t total) override;

private:
  using Clock = std::chrono::steady_clock;
  void clearBar();

  std::string source_, dest_;
  std::function<MsgResult()> ask_;
  bool progress_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
  int shownPercent_ = -1;
};

// A file name made safe for a terminal: control characters (C0, DEL and C1, U+0080..U+009F),
// every byte that is not part of a well-formed UTF-8 character, and backslashes come out as
// escapes.
std::string EscapeName(const std::string& name);

}  // namespace lp::cli
