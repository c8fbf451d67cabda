#include "convert/line_list.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "convert/atomic_file.h"
#include "convert/errors.h"
#include "convert/paths.h"
#include "convert/posix_file.h"

namespace lp {
namespace {

constexpr std::size_t kMarkStep = std::size_t{1} << 6;
static_assert(kMarkStep == 64);

bool IsBreak(char c) {
  return c == '\r' || c == '\n';
}

// First CR or LF in [p, end), or end.
const char* FindBreak(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !IsBreak(*p)) ++p;
  return p;
}

// Last CR or LF in [begin, end), or nullptr.
const char* FindLastBreak(const char* begin, const char* end) {
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - begin >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask) return end - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
    end -= 16;
  }
#endif
  while (end > begin) {
    if (IsBreak(*--end)) return end;
  }
  return nullptr;
}

// A fresh large buffer costs a page fault per 4 KB when first written, more than the copy itself
// on virtual machines; ask for huge pages (advice only, failure is harmless).
void ReserveHuge(std::string& s, std::size_t capacity) {
  s.reserve(capacity);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  if (s.capacity() >= (std::size_t{8} << 20)) {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const std::uintptr_t from = (at + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (at + s.capacity()) & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

// How a text cuts into lines, and the size it takes once every line ends with CR LF.
struct Layout {
  std::size_t lines = 0;
  std::size_t joinedSize = 0;
  bool joined = true;  // the text already is every line followed by CR LF
  std::vector<std::size_t> marks;
};

// Bit i set where block[i] (64 bytes) equals c.
inline std::uint64_t ByteMask(const char* block, char c) {
#ifdef __SSE2__
  const __m128i vc = _mm_set1_epi8(c);
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vc))))
         << (16 * k);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(block[i] == c) << i;
  return m;
#endif
}

// Bit i set where block[i] is CR (cr), LF (lf) or NUL (nul).
inline void BreakMasks(const char* block, std::uint64_t& cr, std::uint64_t& lf,
                       std::uint64_t& nul) {
  cr = ByteMask(block, '\r');
  lf = ByteMask(block, '\n');
  nul = ByteMask(block, '\0');
}

// Bit i set where block[i] is CR (cr) or LF (lf).
inline void BreakMasks(const char* block, std::uint64_t& cr, std::uint64_t& lf) {
  cr = ByteMask(block, '\r');
  lf = ByteMask(block, '\n');
}

// Walks the CRs of a text in order, 64 bytes at a time.
class CrScanner {
public:
  CrScanner(const char* s, std::size_t n) : s_(s), n_(n) { load(); }
  // Position of the next CR, or n when there is none.
  std::size_t next() {
    while (bits_ == 0) {
      block_ += 64;
      if (block_ >= n_) return n_;
      load();
    }
    const std::size_t at = block_ + static_cast<std::size_t>(__builtin_ctzll(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

private:
  void load() {
    const char* p = s_ + block_;
    char tail[64] = {};
    if (n_ - block_ < 64) {
      std::memcpy(tail, p, n_ - block_);
      p = tail;
    }
    std::uint64_t lf;
    BreakMasks(p, bits_, lf);
  }
  const char* s_;
  std::size_t n_;
  std::size_t block_ = 0;
  std::uint64_t bits_ = 0;
};

// Works on 64-byte blocks as bit masks, so that the cost does not grow with the number of lines.
// A break is a CR (taking the LF right after it) or an LF on its own; CR LF stays as it is in the
// joined form, a lone CR or LF becomes CR LF.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
Layout
Analyse(const char* s, std::size_t n) {
  Layout l;
  if (n == 0) return l;
  l.marks.push_back(0);
  std::size_t breaks = 0, lone = 0;
  bool crCarry = false;  // the block before ended with a CR
  char tail[65] = {};
  for (std::size_t pos = 0; pos < n; pos += 64) {
    const char* block = s + pos;
    if (n - pos < 64) {
      std::memcpy(tail, block, n - pos);
      block = tail;
    }
    std::uint64_t cr, lf;
    BreakMasks(block, cr, lf);
    const bool nextIsLf = pos + 64 < n && s[pos + 64] == '\n';
    const std::uint64_t pairedLf = lf & ((cr << 1) | std::uint64_t{crCarry});
    const std::uint64_t pairedCr = cr & ((lf >> 1) | (std::uint64_t{nextIsLf} << 63));
    const std::uint64_t loneBits = (cr & ~pairedCr) | (lf & ~pairedLf);
    const std::uint64_t starts = cr | (lf & ~pairedLf);  // where each break begins
    const std::size_t count = static_cast<std::size_t>(__builtin_popcountll(starts));
    // A line numbered by a multiple of 64 begins after a break in this block: note its offset.
    std::size_t next = (breaks + kMarkStep) & ~(kMarkStep - 1);
    while (next <= breaks + count) {
      std::uint64_t bits = starts;
      for (std::size_t k = breaks + 1; k < next; ++k) bits &= bits - 1;
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(bits));
      const std::size_t begin = pos + at + ((pairedCr >> at) & 1 ? 2 : 1);
      if (begin >= n) break;
      const std::uint64_t upTo = at == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << at) - 1;
      l.marks.push_back(begin + lone +
                        static_cast<std::size_t>(__builtin_popcountll(loneBits & upTo)));
      next += kMarkStep;
    }
    breaks += count;
    lone += static_cast<std::size_t>(__builtin_popcountll(loneBits));
    crCarry = (cr >> 63) & 1;
  }
  const bool endsWithBreak = IsBreak(s[n - 1]);
  l.lines = breaks + (endsWithBreak ? 0 : 1);
  l.joinedSize = n + lone + (endsWithBreak ? 0 : 2);
  l.joined = lone == 0 && endsWithBreak;
  return l;
}

// The layout of a text that is already every line followed by CR LF, with no NUL, found in one
// pass; nullopt when the text is anything else. Texts handed back after marking are of this kind,
// so they need neither a NUL search nor the general cutting.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
std::optional<Layout>
JoinedLayout(const char* s, std::size_t n) {
  Layout l;
  if (n == 0) return l;
  if (s[n - 1] != '\n') return std::nullopt;
  l.marks.push_back(0);
  std::size_t breaks = 0;
  std::uint64_t carry = 0;  // a CR closed the block before
  std::uint64_t bad = 0;
  char tail[64];
  for (std::size_t pos = 0; pos < n; pos += 64) {
    const char* block = s + pos;
    std::uint64_t valid = ~std::uint64_t{0};
    if (n - pos < 64) {
      std::memset(tail, 'x', sizeof tail);
      std::memcpy(tail, block, n - pos);
      block = tail;
      valid = (std::uint64_t{1} << (n - pos)) - 1;
    }
    std::uint64_t cr, lf, nul;
    BreakMasks(block, cr, lf, nul);
    // Every LF right after a CR and every CR right before an LF, and no NUL.
    bad |= (lf ^ ((cr << 1) | carry)) | (nul & valid);
    carry = cr >> 63;
    const std::size_t count = static_cast<std::size_t>(__builtin_popcountll(cr));
    std::size_t next = (breaks + kMarkStep) & ~(kMarkStep - 1);
    while (next <= breaks + count) {
      std::uint64_t bits = cr;
      for (std::size_t k = breaks + 1; k < next; ++k) bits &= bits - 1;
      const std::size_t begin = pos + static_cast<std::size_t>(__builtin_ctzll(bits)) + 2;
      if (begin >= n) break;
      l.marks.push_back(begin);
      next += kMarkStep;
    }
    breaks += count;
  }
  if (bad != 0 || carry != 0) return std::nullopt;
  l.lines = breaks;
  l.joinedSize = n;
  return l;
}

// Cuts raw bytes read in chunks and writes their joined form straight into the list's buffer,
// so that a loaded file is copied once, while the chunk is still in the cache.
class ChunkJoiner {
public:
  explicit ChunkJoiner(std::string& out) : out_(out) {}

  // [s, s+n) with 64 readable bytes after it; holds no NUL.
  void add(const char* s, std::size_t n) {
    if (n == 0) return;
    room(n);
    char* o = out_.data();
    std::size_t pos = 0;
    if (pendingCr_) {
      pendingCr_ = false;
      if (s[0] == '\n') pos = 1;
    }
    for (std::size_t blockAt = 0; blockAt < n; blockAt += 64) {
      std::uint64_t cr, lf, nul;
      BreakMasks(s + blockAt, cr, lf, nul);
      if (n - blockAt >= 64 && lf == (cr << 1) && (cr >> 63) == 0) {
        // Every break here is a CR LF already: the block is copied as it stands, later and in
        // one piece with its neighbours; only its line starts are noted.
        if (cr == 0) continue;
        const std::size_t count = static_cast<std::size_t>(__builtin_popcountll(cr));
        for (std::size_t next = (breaks_ + kMarkStep) & ~(kMarkStep - 1); next <= breaks_ + count;
             next += kMarkStep) {
          std::uint64_t bits = cr;
          for (std::size_t k = breaks_ + 1; k < next; ++k) bits &= bits - 1;
          const std::size_t at = blockAt + static_cast<std::size_t>(__builtin_ctzll(bits)) + 2;
          marks_.push_back(w_ + (at - pos));
        }
        breaks_ += count;
        continue;
      }
      std::uint64_t bits = cr | lf;
      if (n - blockAt < 64) bits &= (std::uint64_t{1} << (n - blockAt)) - 1;
      while (bits) {
        const std::size_t b = blockAt + static_cast<std::size_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        if (b < pos) continue;  // the LF of a CR LF
        Copy(o + w_, s + pos, b - pos);
        w_ += b - pos;
        o[w_++] = '\r';
        o[w_++] = '\n';
        ++breaks_;
        if ((breaks_ & (kMarkStep - 1)) == 0) marks_.push_back(w_);
        pos = b + 1;
        if (s[b] == '\r') {
          if (b + 1 == n)
            pendingCr_ = true;
          else if (s[b + 1] == '\n')
            pos = b + 2;
        }
      }
    }
    if (pos < n) {
      Copy(o + w_, s + pos, n - pos);
      w_ += n - pos;
    }
    open_ = !IsBreak(s[n - 1]);
  }

  // The joined text into out, the layout into l.
  void finish(Layout& l) {
    if (open_) {
      room(0);
      out_[w_++] = '\r';
      out_[w_++] = '\n';
      ++breaks_;
    } else if (!marks_.empty() && marks_.back() == w_) {
      marks_.pop_back();  // the text ends with a break: no line starts there
    }
    out_.resize(w_);
    l.lines = breaks_;
    l.joinedSize = w_;
    l.marks.clear();
    if (breaks_ > 0) {
      l.marks.push_back(0);
      l.marks.insert(l.marks.end(), marks_.begin(), marks_.end());
    }
  }

private:
  // Copies len bytes in 32-byte steps; both sides have slack for the overrun.
  static void Copy(char* d, const char* s, std::size_t len) {
    for (;;) {
      std::memcpy(d, s, 32);
      if (len <= 32) return;
      d += 32;
      s += 32;
      len -= 32;
    }
  }

  // Room for the joined form of n more bytes (at most 2n) plus the copy overrun. The buffer grows
  // in small steps, so that its zero filling stays in the cache just before it is overwritten.
  void room(std::size_t n) {
    const std::size_t need = w_ + 2 * n + 2 + 64;
    if (need <= out_.size()) return;
    constexpr std::size_t kStep = std::size_t{1} << 20;
    if (need > out_.capacity())
      ReserveHuge(out_, std::max(need, out_.capacity() + out_.capacity() / 2));
    out_.resize(std::min(out_.capacity(), std::max(need, out_.size() + kStep)));
  }

  std::string& out_;
  std::size_t w_ = 0;
  std::size_t breaks_ = 0;
  bool pendingCr_ = false;  // the last chunk ended with a CR; an LF opening the next is its own
  bool open_ = false;       // bytes of an unended line are written
  std::vector<std::size_t> marks_;
};

// Writes the joined form of [s, s+n) to out, front to back.
void JoinForward(const char* s, std::size_t n, char* out) {
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t end = static_cast<std::size_t>(FindBreak(s + pos, s + n) - s);
    std::memcpy(out, s + pos, end - pos);
    out += end - pos;
    *out++ = '\r';
    *out++ = '\n';
    if (end == n) break;
    pos = end + (s[end] == '\r' && end + 1 < n && s[end + 1] == '\n' ? 2 : 1);
  }
}

// Rewrites the first n bytes of b into their joined form of joinedSize bytes, in place, back to
// front; joinedSize >= n always holds, so no byte is overwritten before it is read.
void JoinBackward(char* b, std::size_t n, std::size_t joinedSize) {
  std::size_t r = n, w = joinedSize;
  if (n > 0 && !IsBreak(b[n - 1])) {
    b[--w] = '\n';
    b[--w] = '\r';
  }
  while (r > 0) {
    const char c = b[r - 1];
    if (IsBreak(c)) {
      r -= (c == '\n' && r >= 2 && b[r - 2] == '\r') ? 2 : 1;
      b[--w] = '\n';
      b[--w] = '\r';
      continue;
    }
    const char* brk = FindLastBreak(b, b + r - 1);
    const std::size_t from = brk ? static_cast<std::size_t>(brk - b) + 1 : 0;
    w -= r - from;
    std::memmove(b + w, b + from, r - from);
    r = from;
  }
}

std::size_t CutAtNul(std::string_view s) {
  const void* nul = std::memchr(s.data(), '\0', s.size());
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s.data()) : s.size();
}

void CheckLine(std::string_view s) {
  if (s.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("A line cannot hold CR or LF");
}

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

void LineList::clear() {
  base_.clear();
  base_.shrink_to_fit();
  baseCount_ = 0;
  marks_.clear();
  patches_.clear();
  pool_.clear();
  poolLive_ = 0;
  lastPut_.clear();
  head_.clear();
  tail_.clear();
  cursorValid_ = false;
}

void LineList::setText(std::string_view text) {
  text = text.substr(0, CutAtNul(text));
  Layout l = Analyse(text.data(), text.size());
  std::string joined;
  if (l.joined) {
    ReserveHuge(joined, text.size());
    joined.assign(text);
  } else {
    ReserveHuge(joined, l.joinedSize);
    joined.resize(l.joinedSize);
    JoinForward(text.data(), text.size(), joined.data());
  }
  clear();
  base_ = std::move(joined);
  baseCount_ = l.lines;
  marks_ = std::move(l.marks);
}

void LineList::setText(std::string&& text) {
  adopt(std::move(text));
}

void LineList::adopt(std::string&& text) {
  std::optional<Layout> quick = JoinedLayout(text.data(), text.size());
  Layout l;
  if (quick) {
    l = std::move(*quick);
  } else {
    text.resize(CutAtNul(text));
    l = Analyse(text.data(), text.size());
    if (!l.joined) {
      const std::size_t n = text.size();
      if (l.joinedSize > text.capacity()) ReserveHuge(text, l.joinedSize);
      text.resize(l.joinedSize);
      JoinBackward(text.data(), n, l.joinedSize);
    }
  }
  clear();
  base_ = std::move(text);
  baseCount_ = l.lines;
  marks_ = std::move(l.marks);
}

void LineList::loadFromFile(const std::string& path) {
  struct stat st;
  const UniqueFd fd = OpenRegularFile(path, &st);

  std::string buf;
  Layout l;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  // Room for the joined form up front, so that the buffer does not move as it fills; pages
  // never touched cost no memory. Once let go, a block this large also takes the next pass's
  // result, whose pages are then already faulted in.
  ReserveHuge(buf, 2 * size + 2);
  // Read in cache-sized chunks and cut each while it is hot; 64 bytes of slack for the
  // block-wise scans.
  std::unique_ptr<char[]> chunk(new char[kReadChunk + 64]());
  ChunkJoiner joiner(buf);
  const bool read = ReadChunks(fd.get(), chunk.get(), kReadChunk, [&](std::size_t got) {
    const std::size_t keep = CutAtNul(std::string_view(chunk.get(), got));
    joiner.add(chunk.get(), keep);
    return keep == got;  // the first NUL ends the text
  });
  if (!read) throw Error("Stream read error");
  joiner.finish(l);
  clear();
  base_ = std::move(buf);
  baseCount_ = l.lines;
  marks_ = std::move(l.marks);
}

void LineList::checkIndex(std::size_t i, std::size_t limit) const {
  if (i >= limit) throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
}

std::string_view LineList::baseLine(std::size_t line) const {
  std::size_t k, start;
  const std::size_t fromMark = line & (kMarkStep - 1);
  if (cursorValid_ && line >= cursorLine_ && line - cursorLine_ <= fromMark) {
    if (line == cursorLine_)
      return std::string_view(base_).substr(cursorStart_, cursorEnd_ - cursorStart_);
    k = cursorLine_ + 1;
    start = cursorEnd_ + 2;
  } else {
    k = line - fromMark;
    start = marks_[line >> kMarkShift];
  }
  const char* b = base_.data();
  for (;;) {
    const char* cr = static_cast<const char*>(std::memchr(b + start, '\r', base_.size() - start));
    const std::size_t end = static_cast<std::size_t>(cr - b);
    if (k == line) {
      cursorLine_ = line;
      cursorStart_ = start;
      cursorEnd_ = end;
      cursorValid_ = true;
      return std::string_view(b + start, end - start);
    }
    start = end + 2;
    ++k;
  }
}

std::size_t LineList::baseLineStart(std::size_t line) const {
  if (line == baseCount_) return base_.size();
  return static_cast<std::size_t>(baseLine(line).data() - base_.data());
}

const LineList::Patch* LineList::findPatch(std::size_t line) const {
  if (patches_.empty() || line > patches_.back().line) return nullptr;
  auto it = std::lower_bound(patches_.begin(), patches_.end(), line,
                             [](const Patch& p, std::size_t l) { return p.line < l; });
  return it != patches_.end() && it->line == line ? &*it : nullptr;
}

std::string_view LineList::get(std::size_t i) const {
  checkIndex(i, count());
  if (i < head_.size()) return head_[i];
  i -= head_.size();
  if (i >= baseCount_) return tail_[i - baseCount_];
  if (const Patch* p = findPatch(i)) return std::string_view(pool_).substr(p->off, p->len);
  return baseLine(i);
}

void LineList::put(std::size_t i, std::string_view s) {
  checkIndex(i, count());
  CheckLine(s);
  if (i < head_.size()) {
    head_[i] = std::string(s);
    return;
  }
  i -= head_.size();
  if (i >= baseCount_) {
    tail_[i - baseCount_] = std::string(s);
    return;
  }
  // Lines are mostly replaced in ascending order: look at the end first.
  auto it = patches_.empty() || patches_.back().line < i
                ? patches_.end()
                : std::lower_bound(patches_.begin(), patches_.end(), i,
                                   [](const Patch& p, std::size_t l) { return p.line < l; });
  const bool patched = it != patches_.end() && it->line == i;
  if (patched) {
    poolLive_ -= it->len;
    it->off = pool_.size();
    it->len = s.size();
  } else {
    const std::string_view old = baseLine(i);
    if (old.size() == s.size()) {
      std::memmove(base_.data() + (old.data() - base_.data()), s.data(), s.size());
      return;
    }
    const Patch added{i, static_cast<std::size_t>(old.data() - base_.data()), old.size(),
                      pool_.size(), s.size()};
    it = patches_.insert(it, added);
  }
  // The same text put again (a paragraph mark on every blank line) is stored once.
  if (lastPut_ == s && !pool_.empty()) {
    it->off = lastPutOff_;
  } else {
    lastPut_.assign(s);  // s may lie in pool_, which the append can move
    lastPutOff_ = it->off = pool_.size();
    pool_.append(lastPut_);
  }
  poolLive_ += s.size();
  // Replaced lines pile up in the pool; drop the dead ones once they outweigh the live.
  if (pool_.size() > 2 * poolLive_ + 65536) {
    std::string pool;
    pool.reserve(poolLive_);
    for (Patch& p : patches_) {
      pool.append(pool_, p.off, p.len);
      p.off = pool.size() - p.len;
    }
    pool_ = std::move(pool);
    lastPut_.clear();
  }
}

void LineList::insert(std::size_t i, std::string_view s) {
  checkIndex(i, count() + 1);
  CheckLine(s);
  if (i <= head_.size()) {
    head_.insert(head_.begin() + static_cast<std::ptrdiff_t>(i), std::string(s));
    return;
  }
  if (i >= head_.size() + baseCount_) {
    tail_.insert(tail_.begin() + static_cast<std::ptrdiff_t>(i - head_.size() - baseCount_),
                 std::string(s));
    return;
  }
  // Inside the buffer: fold the edits in, then open a gap.
  std::string line(s);
  line += kCrLf;
  flatten();
  base_.insert(baseLineStart(i), line);
  ++baseCount_;
  cursorValid_ = false;
  rebuildMarks(i);
}

void LineList::replaceLines(std::string_view with,
                            const std::function<bool(std::size_t, std::string_view)>& decide) {
  CheckLine(with);
  std::string line(with);  // with may lie in the list
  flatten();
  const char* b = base_.data();
  std::string out;
  bool replaced = false;
  std::vector<std::size_t> marks;
  marks.reserve(marks_.size());
  std::ptrdiff_t shift = 0;  // where a line of base_ moves to in out
  std::size_t copied = 0;    // base_ before this is in out
  std::size_t start = 0;
  CrScanner crs(b, base_.size());  // every line of base_ ends at a CR
  for (std::size_t i = 0; i < baseCount_; ++i) {
    const std::size_t end = crs.next();
    if ((i & (kMarkStep - 1)) == 0)
      marks.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) + shift));
    if (decide(i, std::string_view(b + start, end - start))) {
      if (!replaced) ReserveHuge(out, base_.size() + (baseCount_ - i) * line.size());
      replaced = true;
      out.append(b + copied, start - copied);
      out.append(line);
      out.append(kCrLf);
      shift += static_cast<std::ptrdiff_t>(line.size()) - static_cast<std::ptrdiff_t>(end - start);
      copied = end + 2;
    }
    start = end + 2;
  }
  if (!replaced) return;
  out.append(b + copied, base_.size() - copied);
  base_ = std::move(out);
  marks_ = std::move(marks);
  cursorValid_ = false;
}

template <typename Sink>
void LineList::forEachPiece(Sink&& sink) const {
  for (const std::string& l : head_) {
    sink(std::string_view(l));
    sink(kCrLf);
  }
  std::size_t from = 0;
  for (const Patch& p : patches_) {
    if (p.baseStart > from) sink(std::string_view(base_).substr(from, p.baseStart - from));
    sink(std::string_view(pool_).substr(p.off, p.len));
    sink(kCrLf);
    from = p.baseStart + p.baseLen + 2;
  }
  if (base_.size() > from) sink(std::string_view(base_).substr(from));
  for (const std::string& l : tail_) {
    sink(std::string_view(l));
    sink(kCrLf);
  }
}

void LineList::flatten() {
  if (!dirty()) return;
  std::size_t size = 0;
  forEachPiece([&](std::string_view piece) { size += piece.size(); });
  std::string joined;
  ReserveHuge(joined, size);
  forEachPiece([&](std::string_view piece) { joined.append(piece); });
  const std::size_t lines = count();
  clear();
  base_ = std::move(joined);
  baseCount_ = lines;
  marks_.assign(1, 0);
  rebuildMarks(0);
}

void LineList::rebuildMarks(std::size_t fromLine) {
  std::size_t block = fromLine >> kMarkShift;
  marks_.resize(block + 1);
  if (baseCount_ == 0) {
    marks_.clear();
    return;
  }
  std::size_t pos = marks_[block];
  std::size_t line = block << kMarkShift;
  const char* b = base_.data();
  while (line < baseCount_) {
    if ((line & (kMarkStep - 1)) == 0 && (line >> kMarkShift) > block) marks_.push_back(pos);
    pos = static_cast<std::size_t>(
              static_cast<const char*>(std::memchr(b + pos, '\r', base_.size() - pos)) - b) +
          2;
    ++line;
  }
}

std::string_view LineList::text() {
  flatten();
  return base_;
}

void LineList::writeTo(int fd) const {
  // Written in slices, each handed to the disk as soon as it is in the page cache, so that the
  // final flush to disk waits for the last slice only.
  constexpr std::size_t kSlice = std::size_t{8} << 20;
  iovec iov[IOV_MAX];
  int used = 0;
  std::size_t batched = 0, written = 0, handed = 0;
  auto flush = [&] {
    int first = 0;
    while (first < used) {
      const ssize_t n = ::writev(fd, iov + first, used - first);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw WriteError("Stream write error");
      }
      if (n == 0) throw WriteError("Stream write error");
      written += static_cast<std::size_t>(n);
      std::size_t left = static_cast<std::size_t>(n);
      while (first < used && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (left > 0) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    used = 0;
    batched = 0;
    if (written - handed >= kSlice) {
      ::sync_file_range(fd, static_cast<off_t>(handed), static_cast<off_t>(written - handed),
                        SYNC_FILE_RANGE_WRITE);  // only a hint; pipes and devices refuse it
      handed = written;
    }
  };
  forEachPiece([&](std::string_view piece) {
    while (!piece.empty()) {
      if (used == IOV_MAX || batched >= kSlice) flush();
      const std::size_t take = std::min(piece.size(), kSlice - batched);
      iov[used].iov_base = const_cast<char*>(piece.data());
      iov[used].iov_len = take;
      ++used;
      batched += take;
      piece.remove_prefix(take);
    }
  });
  flush();
}

void LineList::saveToFile(const std::string& path) const {
  std::uint64_t size = 0;
  forEachPiece([&](std::string_view piece) { size += piece.size(); });
  ReplaceFile(path, size, [this](int fd) { writeTo(fd); });
}

}  // namespace lp
