// The encoding check alone, against the conversion it is part of. LP_BENCH_TEXT names a real
// text to measure too (the 100 MB corpus of make_corpus.sh, say).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "convert/encoding.h"

namespace {

// Appends whole copies of piece until the size reaches bytes, so the result can exceed bytes by up
// to one piece less a byte. The reserve covers that overshoot.
std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

// Only the detection call is timed. The byte rate is iterations times the text's length.
void Check(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(lp::DetectEncoding(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Ascii(benchmark::State& state) {
  // The function-local static builds this text once, on the first run, and keeps it for every
  // later iteration.
  static const std::string text =
      Repeat("the conversion of plain text into a page with links www.example.com\n", 100 << 20);
  Check(state, text);
}

void BM_RussianUtf8(benchmark::State& state) {
  // "Привет, мир! Сайт: www.example.ru"
  static const std::string text = Repeat(
      "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80! "
      "\xd0\xa1\xd0\xb0\xd0\xb9\xd1\x82: www.example.ru\n",
      100 << 20);
  Check(state, text);
}

void BM_GivenText(benchmark::State& state) {
  const char* path = std::getenv("LP_BENCH_TEXT");
  if (!path) {
    state.SkipWithError("LP_BENCH_TEXT not set");
    return;
  }
  // Read once per process. The static keeps the text of the path seen on the first call, and a
  // file that cannot be opened gives an empty text.
  static const std::string text = [path] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  Check(state, text);
}

BENCHMARK(BM_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RussianUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GivenText)->Unit(benchmark::kMillisecond);

}  // namespace
