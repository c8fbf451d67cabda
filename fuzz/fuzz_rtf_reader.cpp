// The RTF reader on arbitrary bytes: no crash, no hang (libFuzzer's -timeout), and output no
// larger than the input can account for.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "preview/rtf_reader.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "RTF reader: %s\n", what);
    std::abort();
  }
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Out-of-range colour values make Qt warn; the warnings are not findings.
  qInstallMessageHandler(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto doc = lp::ParseRtf(bytes);
  if (!lp::LooksLikeRtf(bytes)) Check(!doc, "accepted bytes that do not start as RTF");
  if (!doc) return 0;

  // Every character shown costs at least one input byte, every paragraph mark at least two.
  Check(doc->size() <= size / 2 + 1, "more paragraphs than the input can mark");
  size_t chars = 0;
  for (const lp::RtfParagraph& p : *doc) {
    for (size_t i = 0; i < p.runs.size(); ++i) {
      Check(!p.runs[i].text.isEmpty(), "empty run");
      if (i > 0)
        Check(!(p.runs[i].format == p.runs[i - 1].format), "neighbouring runs share a format");
      chars += static_cast<size_t>(p.runs[i].text.size());
    }
  }
  Check(chars <= size, "more characters than input bytes");
  return 0;
}
