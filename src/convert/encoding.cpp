#include "convert/encoding.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lp {
namespace {

using Byte = unsigned char;

bool IsContinuation(Byte b) {
  return (b & 0xC0) == 0x80;
}

// Skips bytes 0x01..0x7F; returns the first byte that is NUL or 0x80 and above, or end.
const Byte* SkipAscii(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // High bit set by the byte itself (>= 0x80) or by the NUL comparison.
    const int mask = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if (((w - kOnes) & ~w & kHighs) != 0 || (w & kHighs) != 0) break;
    p += 8;
  }
#endif
  while (p < end && *p != 0 && *p < 0x80) ++p;
  return p;
}

#if defined(__SSE2__)
// How far a 16-byte block at p can be passed over when it holds only ASCII (no NUL) and whole
// two-byte sequences (a lead C2..DF, then 80..BF), as Cyrillic and Greek text does: 16, or 15
// when its last byte is a lead, left for the next block; 0 when the block holds anything else.
int TwoByteBlock(const Byte* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const unsigned high = bits(v);
  const unsigned nul = bits(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
  // As signed bytes, 80..BF are below -64 and C2..DF lie in -62..-33.
  const unsigned cont = bits(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
  const unsigned lead = bits(
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32))));
  if (nul != 0 || (lead | cont) != high || ((lead << 1) & 0xFFFF) != cont) return 0;
  return (lead & 0x8000) != 0 ? 15 : 16;
}
#endif

}  // namespace

TextEncoding DetectEncoding(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = p + bytes.size();
  bool sawHigh = false;
  for (;;) {
    p = SkipAscii(p, end);
    if (p == end || *p == 0) return sawHigh ? TextEncoding::Utf8 : TextEncoding::Windows1251;
    sawHigh = true;
    // Non-ASCII runs (Cyrillic words) are walked here without going back to the block skip.
    while (p < end && *p >= 0x80) {
#if defined(__SSE2__)
      if (end - p >= 16) {
        if (const int skip = TwoByteBlock(p)) {
          p += skip;
          continue;
        }
      }
#endif
      const Byte lead = *p;
      const std::ptrdiff_t left = end - p;
      if (lead < 0xC2) return TextEncoding::Windows1251;  // stray continuation, or overlong
      if (lead < 0xE0) {
        if (left < 2 || !IsContinuation(p[1])) return TextEncoding::Windows1251;
        p += 2;
      } else if (lead < 0xF0) {
        if (left < 3 || !IsContinuation(p[2])) return TextEncoding::Windows1251;
        // E0 needs A0.. (else overlong); ED needs ..9F (else a surrogate).
        const Byte lo = lead == 0xE0 ? 0xA0 : 0x80;
        const Byte hi = lead == 0xED ? 0x9F : 0xBF;
        if (p[1] < lo || p[1] > hi) return TextEncoding::Windows1251;
        p += 3;
      } else if (lead < 0xF5) {
        if (left < 4 || !IsContinuation(p[2]) || !IsContinuation(p[3]))
          return TextEncoding::Windows1251;
        // F0 needs 90.. (else overlong); F4 needs ..8F (else above U+10FFFF).
        const Byte lo = lead == 0xF0 ? 0x90 : 0x80;
        const Byte hi = lead == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < lo || p[1] > hi) return TextEncoding::Windows1251;
        p += 4;
      } else {
        return TextEncoding::Windows1251;
      }
    }
  }
}

std::string_view CharsetName(TextEncoding encoding) {
  return encoding == TextEncoding::Utf8 ? "utf-8" : "windows-1251";
}

}  // namespace lp
