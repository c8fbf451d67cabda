#include "convert/conversion_run.h"

#include <algorithm>
#include <string_view>

#include "convert/encoding.h"
#include "convert/hyperlinks.h"
#include "convert/line_list.h"
#include "convert/memory.h"
#include "convert/paths.h"
#include "convert/scope_guard.h"

namespace lp {
namespace {

std::string MetaLine(TextEncoding encoding) {
  return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
         std::string(CharsetName(encoding)) + "\">";
}
constexpr const char* kCommentLine = "<!-- VESK SOFT  - LEAFPRESS -->";

// In strides whose inner loop the compiler turns into vector code.
bool HasHighByte(std::string_view s) {
  for (std::size_t at = 0; at < s.size(); at += 4096) {
    const std::size_t end = std::min(s.size(), at + 4096);
    unsigned char any = 0;
    for (std::size_t i = at; i < end; ++i) any |= static_cast<unsigned char>(s[i]);
    if (any & 0x80) return true;
  }
  return false;
}

// The encoding of the loaded text, judged block by block: blocks end at line breaks, so no
// character is cut between two, and the text is UTF-8 when no block is invalid and one is UTF-8.
TextEncoding DetectListEncoding(const LineList& list) {
  bool utf8 = false;
  for (std::size_t k = 0; k < list.blockCount(); ++k) {
    const std::string_view b = list.block(k);
    if (DetectEncoding(b) == TextEncoding::Utf8) {
      utf8 = true;
    } else if (HasHighByte(b)) {
      return TextEncoding::Windows1251;  // not plain ASCII, so not valid UTF-8
    }
  }
  return utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1251;
}

bool IsBlank(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) > 0x20) return false;
  return true;
}

// What the failure path must undo besides the usual clean-up.
struct RunState {
  bool hourglass = false;
  bool previewSuspended = false;
};

void EndOfRun(ConvertHost& host) {
  host.processMessages();
  host.setConvertEnabled(true);
  host.setStatus(texts::kStatusIdle);
  host.processMessages();
}

void ConvertAndShow(ConvertHost& host, RunPaths& paths, const RunOptions& options,
                    RunState& state) {
  LineList list;
  if (options.sourceFd >= 0)
    list.loadFrom(options.sourceFd, 0);
  else
    list.loadFromFile(paths.SourceFileName);
  // Judged on the loaded text: the line breaks are ASCII and the text already ends at a NUL, so
  // the verdict is that of the file's bytes.
  const TextEncoding encoding = options.encoding ? *options.encoding : DetectListEncoding(list);
  const std::int64_t lines = static_cast<std::int64_t>(list.count());
  host.setProgressMax(3 * lines);

  // No address holds a line break, so the blocks of lines are marked each on its own, at once.
  list.rewriteBlocks(
      [](std::string_view in, std::string& out) { MarkUrls(in, upHost | upPath, out); });
  host.setProgressPos(lines);
  host.processMessages();

  list.rewriteBlocks([](std::string_view in, std::string& out) { MarkEmails(in, out); });
  host.setProgressPos(2 * lines);
  host.processMessages();

  // The lines are decided on all cores first; the progress then steps through them as before.
  const std::size_t n = list.count();
  list.replaceLinesWhere("<P>", IsBlank);
  for (std::size_t i = 0; i < n; i += 10) {
    host.setProgressPos(static_cast<std::int64_t>(2 * n + i));
    host.processMessages();
  }

  list.insert(0, "<head>");
  list.insert(1, MetaLine(encoding));
  list.insert(2, "</head>");
  list.insert(3, "<body>");
  list.insert(4, kCommentLine);
  list.add("</body>");
  list.insert(0, "<html>");
  list.add("</html>");

  list.releaseSpareBlocks();
  ReturnFreeMemory();
  if (options.pageFd >= 0)
    list.writeTo(options.pageFd);
  else
    list.saveToFile(paths.DestFileName);
  list.clear();  // the page is on disk; the preview's copy need not sit beside this one
  host.processMessages();

  host.setHourglass(true);
  state.hourglass = true;
  host.loadPreview(paths.DestFileName);
  host.processMessages();
  host.setStatus(texts::kStatusReading);
  host.setProgressPos(0);
  host.pointViewerAtPage();
  host.processMessages();
  host.beginPreviewUpdate();
  state.previewSuspended = true;
  host.processMessages();
  host.colorizePreview(clBlue, clRed, clGreen);
  host.processMessages();
  host.endPreviewUpdate();
  state.previewSuspended = false;
  host.setHourglass(false);
  state.hourglass = false;
  host.messageBox(texts::kM3Text, texts::kCaptionDone, MsgKind::Information);
}

RunOutcome Run(ConvertHost& host, RunPaths& paths, const RunOptions& options) {
  RunState state;
  const ScopeExit endOfRun([&host] { EndOfRun(host); });
  // On failure the line list is gone by now. A preview left suspended would never repaint, and
  // a stuck hourglass would outlive the run; a failure undoing them must not hide the first.
  const ScopeFail undo([&host, &state] {
    if (state.previewSuspended) host.endPreviewUpdate();
    if (state.hourglass) host.setHourglass(false);
  });
  host.setStatus(texts::kStatusConverting);
  host.setConvertEnabled(false);
  host.setProgressPos(0);
  host.processMessages();
  paths.SourceFileName = options.trimPaths ? Trim(host.sourceText()) : host.sourceText();
  paths.DestFileName = options.trimPaths ? Trim(host.destText()) : host.destText();
  if (options.sourceFd < 0 && (paths.SourceFileName.empty() || !FileExists(paths.SourceFileName))) {
    host.messageBox(texts::kM1Text, texts::kCaptionWarning, MsgKind::Error);
    return {RunStatus::NoSource, nullptr};
  }
  if (options.pageFd < 0) {
    if (paths.DestFileName.empty())
      paths.DestFileName = ChangeFileExt(paths.SourceFileName, ".htm");
    if (FileExists(paths.DestFileName) && host.messageBox(texts::kM2Text, texts::kCaptionWarning,
                                                          MsgKind::Question) != MsgResult::Yes)
      return {RunStatus::Declined, nullptr};
  }
  ConvertAndShow(host, paths, options, state);
  return {RunStatus::Converted, nullptr};
}

}  // namespace

RunOutcome RunConversion(ConvertHost& host, RunPaths& paths, const RunOptions& options) {
  if (!options.returnFailures) return Run(host, paths, options);
  try {
    return Run(host, paths, options);
  } catch (...) {
    return {RunStatus::Failed, std::current_exception()};
  }
}

}  // namespace lp
