#pragma once
// The conversion run's window, played on a terminal: texts and messages go to standard error.
#include <cstdint>
#include <string>

#include "convert/conversion_run.h"

namespace lp::cli {

class ConsoleHost : public ConvertHost {
public:
  // paths: the run's, to name the file in question. overwrite: answer Yes to the overwrite
  // question without asking. progress: draw a bar.
  ConsoleHost(const RunPaths& paths, std::string source, std::string dest, bool overwrite,
              bool progress);

  // True once the run reported the page written.
  bool converted() const { return converted_; }

  void setStatus(const std::string& text) override;
  void setProgressMax(std::int64_t max) override { max_ = max; }
  void setProgressPos(std::int64_t pos) override;
  void setConvertEnabled(bool) override {}
  std::string sourceText() override { return source_; }
  std::string destText() override { return dest_; }
  MsgResult messageBox(const std::string& text, const std::string& caption, MsgKind kind) override;
  void processMessages() override {}
  void setHourglass(bool) override {}
  void loadPreview(const std::string&) override {}
  void beginPreviewUpdate() override {}
  void endPreviewUpdate() override {}
  void colorizePreview(TColor, TColor, TColor) override {}
  void pointViewerAtPage() override {}

private:
  void clearBar();

  const RunPaths& paths_;
  std::string source_, dest_;
  bool overwrite_;
  bool progress_;
  bool converted_ = false;
  std::int64_t max_ = 0;
  int shownPercent_ = -1;
};

// Writes text to standard error as it stands, the window's LF CR pairs as line breaks.
void PrintLine(const std::string& text);

}  // namespace lp::cli
