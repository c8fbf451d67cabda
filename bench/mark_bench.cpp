// Link marking throughput: ordinary prose with a few addresses, and inputs built to make a
// search loop rescan its text. Compare each adversarial figure with Links/prose20MB (the one
// pass a conversion makes) or Both/prose20MB (the two passes, one after the other).
#include "convert/hyperlinks.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Every large buffer comes fresh from the system, as in one conversion, instead of being
// recycled from the previous iteration.
const int kFreshBuffers = mallopt(M_MMAP_THRESHOLD, 1 << 20);

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Lines of words as a block holds them once read (CR LF after every line), with blank lines,
// some Cyrillic words in windows-1251, and now and then a web or e-mail address.
std::string Prose(size_t size) {
  static const char* words[] = {
      "the",
      "of",
      "and",
      "to",
      "in",
      "a",
      "is",
      "that",
      "for",
      "it",
      "as",
      "was",
      "with",
      "be",
      "by",
      "on",
      "not",
      "he",
      "this",
      "are",
      "or",
      "his",
      "from",
      "at",
      "which",
      "but",
      "have",
      "an",
      "had",
      "they",
      "you",
      "were",
      "their",
      "one",
      "all",
      "we",
      "can",
      "her",
      "has",
      "there",
      "been",
      "if",
      "more",
      "when",
      "will",
      "would",
      "who",
      "so",
      "no",
      "package",
      "version",
      "license",
      "copyright",
      "software",
      "distribution",
      "Debian",
      "maintainer",
      "upload",
      "release",
      "changes",
      "fixed",
      "bug",
      "upstream",
      "(closes:",
      "#123456)",
      "2.4.1-3",
      "GPL-2+",
      "Note:",
      "see",
      "http:",
      "e.g.",
      "i.e.",
      "www",
      "w3c",
      "\xEF\xF0\xE8\xEC\xE5\xF0",
      "\xF2\xE5\xEA\xF1\xF2",
      "\xF4\xE0\xE9\xEB",
  };
  static const char* addresses[] = {
      "http://www.example.org/doc/index.html",
      "www.leafpress-test.net",
      "ftp://ftp.example.org/pub/pool",
      "https://git.example.net/team/pkg.git",
      "HTTP://Example.COM:8080/a/b?x=1&y=2#top",
      "john.smith@mail.example.com",
      "<bugs@lists.example.org>",
      "www.example.com/path/to/page.",
  };
  std::mt19937 rng(12345);
  std::string out;
  out.reserve(size + 256);
  size_t column = 0;
  while (out.size() < size) {
    const unsigned roll = rng() % 1000;
    if (roll < 4) {
      out += addresses[rng() % (sizeof addresses / sizeof *addresses)];
    } else {
      out += words[rng() % (sizeof words / sizeof *words)];
      if (roll % 13 == 0) out += ".";
      if (roll % 17 == 0) out += ",";
    }
    column = out.size() - out.rfind('\n');
    if (column > 72) {
      out += "\r\n";
      if (rng() % 8 == 0) out += "\r\n";
    } else {
      out += " ";
    }
  }
  return out;
}

const std::string& Input(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const size_t mb20 = 20u << 20;
  std::string t;
  if (name == "prose10MB") t = Prose(10u << 20);
  if (name == "prose20MB") t = Prose(mb20);
  if (name == "letters_then_at") t = std::string(mb20, 'q') + " @x.y";
  if (name == "www_then_a_dot") t = "www." + Repeat("a.", mb20 / 2);
  if (name == "query_a=b&") t = "http://x.y/?" + Repeat("a=b&", mb20 / 4);
  if (name == "slashes_then_query")
    t = "http://x.y" + std::string(1u << 20, '/') + "?" + Repeat("a=b&", (mb20 - (1u << 20)) / 4);
  if (name == "a@_repeated") t = Repeat("a@", mb20 / 2);
  if (name == "a._repeated") t = Repeat("a.", mb20 / 2);
  if (name == "www.a.b?_repeated") t = Repeat("www.a.b?", mb20 / 8);
  if (name == "www.x_repeated") t = Repeat("www.x ", mb20 / 6);
  if (name == "x@a.b.c@_repeated") t = Repeat("x@a.b.c@", mb20 / 8);
  // Dense links: an e-mail and a web address with path, query and fragment every 21 bytes.
  if (name == "dense_links") t = Repeat("x@y.z www.q.r/s?t=u#v ", mb20 / 21);
  return cache.emplace(name, std::move(t)).first->second;
}

void Urls(benchmark::State& state, const char* name) {
  const std::string& text = Input(name);
  for (auto _ : state) benchmark::DoNotOptimize(lp::MarkUrls(text, lp::upHost | lp::upPath));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// The e-mail pass as a conversion runs it: on the output of the web pass.
void Emails(benchmark::State& state, const char* name) {
  const std::string text = lp::MarkUrls(Input(name), lp::upHost | lp::upPath);
  for (auto _ : state) benchmark::DoNotOptimize(lp::MarkEmails(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void Both(benchmark::State& state, const char* name) {
  const std::string& text = Input(name);
  for (auto _ : state)
    benchmark::DoNotOptimize(lp::MarkEmails(lp::MarkUrls(text, lp::upHost | lp::upPath)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// Both in one pass, as a conversion marks them.
void Links(benchmark::State& state, const char* name) {
  const std::string& text = Input(name);
  for (auto _ : state) benchmark::DoNotOptimize(lp::MarkLinks(text, lp::upHost | lp::upPath));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// Both in one pass, as each thread of a conversion marks them: pieces of about 512 KB, each cut
// before a space, into one buffer kept from piece to piece. Without the faults of fresh memory this
// is the marking's own cost.
void LinksInPieces(benchmark::State& state, const char* name) {
  const std::string& text = Input(name);
  constexpr size_t kPiece = size_t{512} << 10;
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.size(), at + kPiece);
    if (end < text.size()) {
      const size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    pieces.emplace_back(text.data() + at, end - at);
    at = end;
  }
  std::string out;
  for (auto _ : state) {
    for (std::string_view piece : pieces) {
      out.clear();
      lp::MarkLinks(piece, lp::upHost | lp::upPath, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// The floor: one copy of the text into a new string (4 KB pages, no advice).
void Copy(benchmark::State& state, const char* name) {
  const std::string& text = Input(name);
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// The machine is shared: with --benchmark_repetitions the least time is the fairest figure.
double Min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

}  // namespace

BENCHMARK_CAPTURE(Copy, prose10MB, "prose10MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Urls, prose10MB, "prose10MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Emails, prose10MB, "prose10MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, prose10MB, "prose10MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, prose10MB, "prose10MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, prose20MB, "prose20MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, prose20MB, "prose20MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(LinksInPieces, prose20MB, "prose20MB")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(LinksInPieces, dense_links, "dense_links")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Urls, dense_links, "dense_links")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, dense_links, "dense_links")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, dense_links, "dense_links")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, letters_then_at, "letters_then_at")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, letters_then_at, "letters_then_at")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, www_then_a_dot, "www_then_a_dot")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, www_then_a_dot, "www_then_a_dot")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, query_a_eq_b_amp, "query_a=b&")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, query_a_eq_b_amp, "query_a=b&")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, slashes_then_query, "slashes_then_query")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, slashes_then_query, "slashes_then_query")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, a_at_repeated, "a@_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, a_at_repeated, "a@_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, a_dot_repeated, "a._repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, a_dot_repeated, "a._repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, www_a_b_query_repeated, "www.a.b?_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, www_a_b_query_repeated, "www.a.b?_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, failing_starts, "www.x_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, failing_starts, "www.x_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Both, mail_repeated, "x@a.b.c@_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK_CAPTURE(Links, mail_repeated, "x@a.b.c@_repeated")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
