#include "convert/conversion_run.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "convert/encoding.h"
#include "convert/hyperlinks.h"
#include "convert/line_list.h"
#include "convert/paths.h"

namespace lp {
namespace {

std::string MetaLine(TextEncoding encoding) {
  return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
         std::string(CharsetName(encoding)) + "\">";
}
constexpr const char* kCommentLine = "<!-- VESK SOFT  - LEAFPRESS -->";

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
  list.loadFromFile(paths.SourceFileName);
  // Judged on the loaded text: the line breaks are ASCII and the text already ends at a NUL, so
  // the verdict is that of the file's bytes.
  const TextEncoding encoding = options.encoding ? *options.encoding : DetectEncoding(list.text());
  const std::int64_t lines = static_cast<std::int64_t>(list.count());
  host.setProgressMax(3 * lines);

  list.setText(MarkUrls(list.text(), upHost | upPath));
  host.setProgressPos(lines);
  host.processMessages();

  list.setText(MarkEmails(list.text()));
  host.setProgressPos(2 * lines);
  host.processMessages();

  const std::size_t n = list.count();
  list.replaceLines("<P>", [&](std::size_t i, std::string_view line) {
    const bool blank = IsBlank(line);
    if (i % 10 == 0) {
      host.setProgressPos(static_cast<std::int64_t>(2 * n + i));
      host.processMessages();
    }
    return blank;
  });

  list.insert(0, "<head>");
  list.insert(1, MetaLine(encoding));
  list.insert(2, "</head>");
  list.insert(3, "<body>");
  list.insert(4, kCommentLine);
  list.add("</body>");
  list.insert(0, "<html>");
  list.add("</html>");

#if defined(__GLIBC__)
  // The marking passes' buffers are free but still held by the heap. Handed back now, their
  // pages go to the page cache for the file about to be written, instead of pages the system
  // has to find and clear afresh, which costs several times the write itself.
  ::malloc_trim(0);
#endif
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

}  // namespace

void RunConversion(ConvertHost& host, RunPaths& paths, const RunOptions& options) {
  RunState state;
  try {
    host.setStatus(texts::kStatusConverting);
    host.setConvertEnabled(false);
    host.setProgressPos(0);
    host.processMessages();
    paths.SourceFileName = Trim(host.sourceText());
    paths.DestFileName = Trim(host.destText());
    if (paths.SourceFileName.empty() || !FileExists(paths.SourceFileName)) {
      host.messageBox(texts::kM1Text, texts::kCaptionWarning, MsgKind::Error);
    } else {
      if (paths.DestFileName.empty())
        paths.DestFileName = ChangeFileExt(paths.SourceFileName, ".htm");
      if (!FileExists(paths.DestFileName) || host.messageBox(texts::kM2Text, texts::kCaptionWarning,
                                                             MsgKind::Question) == MsgResult::Yes)
        ConvertAndShow(host, paths, options, state);
    }
  } catch (...) {
    // The line list is gone by now. A preview left suspended would never repaint, and a
    // stuck hourglass would outlive the run; a failure undoing them must not hide the first.
    try {
      if (state.previewSuspended) host.endPreviewUpdate();
      if (state.hourglass) host.setHourglass(false);
    } catch (...) {
    }
    EndOfRun(host);
    throw;
  }
  EndOfRun(host);
}

}  // namespace lp
