// The conversion run and its stages on a generated 10 MB text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "convert/block_stream.h"
#include "convert/conversion_run.h"
#include "convert/hyperlinks.h"
#include "convert/line_breaks.h"
#include "convert/posix_file.h"

namespace {

// Prose-like lines with an address now and then and a blank line between paragraphs.
std::string MakeCorpus(std::size_t bytes, const char* lineEnd) {
  // Indexed with rng() % 20 below, so the count of words must stay at 20.
  static const char* const kWords[] = {"the",    "conversion", "of",        "plain",   "text",
                                       "into",   "a",          "page",      "with",    "links",
                                       "and",    "paragraphs", "is",        "done",    "here",
                                       "Debian", "package",    "copyright", "license", "GNU"};
  // Indexed with rng() % 5 below, so the count of addresses must stay at 5.
  static const char* const kAddresses[] = {"www.example.com", "http://example.org/docs/index.html",
                                           "ann@example.org", "ftp://ftp.example.net/pub/x.tar.gz",
                                           "<maintainer@debian.org>"};
  std::mt19937 rng(42);
  std::string out;
  out.reserve(bytes + 200);
  while (out.size() < bytes) {
    // Each line has 6 to 13 words, and each word is an address 1 time in 40.
    const int words = 6 + static_cast<int>(rng() % 8);
    for (int w = 0; w < words; ++w) {
      if (w) out += ' ';
      out += rng() % 40 == 0 ? kAddresses[rng() % 5] : kWords[rng() % 20];
    }
    out += lineEnd;
    // One line in six gets a second line end, which makes a blank line between paragraphs.
    if (rng() % 6 == 0) out += lineEnd;
  }
  return out;
}

struct Corpus {
  std::string dir, source, dest, text;
  // Writes a 10 MB text with LF line ends into a fresh temporary directory. The destination path
  // is in the same directory.
  Corpus() {
    char tmpl[] = "/tmp/lpbench.XXXXXX";
    dir = ::mkdtemp(tmpl);
    source = dir + "/corpus.txt";
    dest = dir + "/corpus.htm";
    text = MakeCorpus(10 << 20, "\n");
    std::ofstream(source, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // The files are removed first because rmdir only removes an empty directory.
  ~Corpus() {
    std::remove(source.c_str());
    std::remove(dest.c_str());
    ::rmdir(dir.c_str());
  }
};

// Built on the first call and destroyed at exit, so all benchmarks share one file on disk.
const Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

class NullHost : public lp::ConvertHost {
public:
  // Answers Yes to every message, so each iteration overwrites the page left by the previous one.
  // No preview or progress is shown.
  explicit NullHost(const Corpus& c) : c_(c) {}
  void setStatus(lp::RunStage) override {}
  void setProgressMax(std::int64_t) override {}
  void setProgressPos(std::int64_t) override {}
  void setConvertEnabled(bool) override {}
  std::string sourceText() override { return c_.source; }
  std::string destText() override { return c_.dest; }
  lp::MsgResult showMessage(lp::RunMessage, const std::string&) override {
    return lp::MsgResult::Yes;
  }
  void processMessages() override {}
  void setHourglass(bool) override {}
  void loadPreview(const std::string&) override {}
  void beginPreviewUpdate() override {}
  void endPreviewUpdate() override {}
  void colorizePreview(lp::TColor, lp::TColor, lp::TColor) override {}
  void pointViewerAtPage() override {}

private:
  const Corpus& c_;
};

// Each iteration builds a fresh host and fresh paths. The byte rate counts the source text, not
// the page.
void BM_Run(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  for (auto _ : state) {
    NullHost host(c);
    lp::RunPaths paths;
    lp::RunConversion(host, paths);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);

// The run's reading stage alone: the file read, cut into blocks and joined, the blocks handed
// through unchanged and taken in order on another thread.
void BM_StreamRead(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  for (auto _ : state) {
    // The rewrite copies each block unchanged, so only the reading, the handing over and the
    // ordered taking are measured.
    lp::BlockStream stream(
        [](std::string_view in, bool, std::string& out, std::string&) { out.assign(in); });
    std::size_t taken = 0;
    // The taker starts before reading and is joined only after finishRewrites, which ends the
    // stream. Real time is used because the work is spread over threads.
    std::thread taker([&] { stream.takeInOrder([&](std::string_view t) { taken += t.size(); }); });
    const lp::UniqueFd fd = lp::OpenRegularFile(c.source);
    stream.read(fd.get(), [](std::string_view) {});
    stream.finishRewrites();
    taker.join();
    benchmark::DoNotOptimize(taken);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The paragraph marks' search: every blank line of the joined text.
void BM_FindBlankLines(benchmark::State& state) {
  // CR LF line ends, as the joined text of the blocks has them.
  const std::string joined = MakeCorpus(10 << 20, "\r\n");
  for (auto _ : state) {
    std::size_t blank = 0;
    for (std::size_t at = 0; (at = lp::FindBlankLine(joined, at)) != std::string::npos; ++blank)
      at = joined.find('\r', at) + 2;
    benchmark::DoNotOptimize(blank);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * joined.size()));
}
BENCHMARK(BM_FindBlankLines)->Unit(benchmark::kMillisecond);

// Both patterns over the joined text in one pass, as a block is marked.
void BM_MarkLinks(benchmark::State& state) {
  const std::string joined = MakeCorpus(10 << 20, "\r\n");
  for (auto _ : state) {
    // The marked copy is made and then discarded on every iteration, so its allocation is part of
    // the time.
    std::string marked = lp::MarkLinks(joined, lp::upHost | lp::upPath);
    benchmark::DoNotOptimize(marked.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * joined.size()));
}
BENCHMARK(BM_MarkLinks)->Unit(benchmark::kMillisecond);

}  // namespace
