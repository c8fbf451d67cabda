#include "convert/line_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "convert/atomic_file.h"
#include "convert/errors.h"
#include "convert/line_breaks.h"
#include "convert/memory.h"
#include "convert/paths.h"
#include "convert/posix_file.h"

namespace lp {
namespace {

constexpr std::string_view kCrLf = "\r\n";

void CheckLine(std::string_view s) {
  if (s.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("A line cannot hold CR or LF");
}

// The machine's cores, asked once: the answer costs a file read.
std::size_t Cores() {
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

// Runs work(k) for every k below n, on as many threads as there are cores (the calling one
// among them), and returns when all are done. The first failure is passed on once all have
// stopped; work not yet started is then skipped.
template <typename Work>
void OnAllCores(std::size_t n, Work&& work) {
  const std::size_t cores = Cores();
  const std::size_t helpers = std::min(cores, n) - (n > 0 ? 1 : 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex firstLock;
  auto run = [&] {
    for (std::size_t k; !failed.load(std::memory_order_relaxed) && (k = next++) < n;) {
      try {
        work(k);
      } catch (...) {
        std::lock_guard<std::mutex> hold(firstLock);
        if (!first) first = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(run);
  } catch (...) {
    // No thread to be had: the ones there are, this one among them, do the work.
  }
  run();
  for (std::thread& t : threads) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace

void LineList::clear() {
  cut_ = blockSize_;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blockLines_.clear();
  lines_ = 0;
  head_.clear();
  tail_.clear();
  starts_.clear();
  spare_.clear();
}

// The blocks' lines become blocks; the old blocks are kept for reuse where they fit.
void LineList::setBlocks(std::vector<std::string>&& blocks, std::vector<std::size_t>&& lines) {
  std::vector<std::string> old = std::move(blocks_);
  blocks_.clear();
  blockLines_.clear();
  starts_.clear();
  for (std::string& b : old) keepSpare(std::move(b));
  lines_ = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k].empty()) continue;
    lines_ += lines[k];
    blocks_.push_back(std::move(blocks[k]));
    blockLines_.push_back(lines[k]);
  }
}

void LineList::setText(std::string_view text) {
  text = text.substr(0, CutAtNul(text));
  const LineLayout l = AnalyseLines(text);
  std::string joined;
  ReserveLarge(joined, l.joinedSize);
  if (l.joined) {
    joined.assign(text);
  } else {
    joined.resize(l.joinedSize);
    JoinForward(text, joined.data());
  }
  clear();
  setBlocks({std::move(joined)}, {l.lines});
}

void LineList::setText(std::string&& text) {
  std::size_t lines;
  if (const auto quick = JoinedLineCount(text)) {
    lines = *quick;
  } else {
    text.resize(CutAtNul(text));
    const LineLayout l = AnalyseLines(text);
    lines = l.lines;
    if (!l.joined) {
      const std::size_t n = text.size();
      if (l.joinedSize > text.capacity()) ReserveLarge(text, l.joinedSize);
      text.resize(l.joinedSize);
      JoinBackward(text.data(), n, l.joinedSize);
    }
  }
  clear();
  setBlocks({std::move(text)}, {lines});
}

void LineList::loadFromFile(const std::string& path) {
  struct stat st;
  const UniqueFd fd = OpenRegularFile(path, &st);
  loadFrom(fd.get(), static_cast<std::size_t>(st.st_size));
}

void LineList::loadFrom(int fd, std::size_t size) {
  std::deque<std::string> blocks;  // stays put as it grows: the joiner writes into the last
  std::vector<std::size_t> lines;
  // Blocks of a large file are larger: a few per core keep the cores evenly busy, and fewer
  // buffers mean fewer partly used huge pages.
  const std::size_t cores = Cores();
  const std::size_t cut = std::max(blockSize_, size / (4 * cores));
  // Each block has room up front for its share, the joined form of one more chunk and what
  // marking adds, so that neither the load nor a rewrite into it moves it; pages never touched
  // cost no memory. A stream of unknown size (size 0) starts small, since most are, and gets
  // whole blocks once it has filled one.
  const std::size_t full = cut + cut / 2 + 4 * kReadChunk;
  const std::size_t room = std::min(size == 0 ? 4 * kReadChunk : 2 * size + 2, full);
  auto open = [&] {
    blocks.emplace_back();
    ReserveLarge(blocks.back(), blocks.size() == 1 ? room : full);
    return &blocks.back();
  };
  // Read in cache-sized chunks and cut each while it is hot; 64 bytes of slack for the
  // block-wise scans.
  std::unique_ptr<char[]> chunk(new char[kReadChunk + 64]());
  ChunkJoiner joiner(*open());
  joiner.growTo(2 * size + 2);  // a line longer than a block: room for the rest of the file
  const bool read = ReadChunks(fd, chunk.get(), kReadChunk, [&](std::size_t got) {
    const std::size_t keep = CutAtNul(std::string_view(chunk.get(), got));
    joiner.add(chunk.get(), keep);
    // A block is closed at its last line break once it is full; a line longer than a block
    // stays whole.
    if (joiner.size() >= cut && joiner.breaks() > 0) lines.push_back(joiner.switchTo(*open()));
    return keep == got;  // the first NUL ends the text
  });
  if (!read) throw Error("Stream read error", std::strerror(errno));
  lines.push_back(joiner.finish());
  clear();
  cut_ = cut;
  setBlocks(std::vector<std::string>(std::make_move_iterator(blocks.begin()),
                                     std::make_move_iterator(blocks.end())),
            std::move(lines));
}

void LineList::checkIndex(std::size_t i, std::size_t limit) const {
  if (i >= limit) throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
}

// By index the blocks are one: merged, with every line start noted.
void LineList::mergeBlocks() const {
  if (blocks_.size() <= 1) return;
  std::size_t size = 0;
  for (const std::string& b : blocks_) size += b.size();
  std::string all;
  ReserveLarge(all, size);
  for (const std::string& b : blocks_) all += b;
  blocks_.clear();  // assign(1, ...) would copy the whole text
  blocks_.push_back(std::move(all));
  blockLines_.assign(1, lines_);
  starts_.clear();
}

void LineList::indexLines() const {
  if (!starts_.empty()) return;
  mergeBlocks();
  starts_.reserve(lines_ + 1);
  starts_.push_back(0);
  if (blocks_.empty()) return;
  const std::string& b = blocks_[0];
  for (std::size_t at = 0; (at = b.find('\n', at)) != std::string::npos;) starts_.push_back(++at);
}

std::string_view LineList::get(std::size_t i) const {
  checkIndex(i, count());
  if (i < head_.size()) return head_[i];
  i -= head_.size();
  if (i >= lines_) return tail_[i - lines_];
  indexLines();
  return std::string_view(blocks_[0]).substr(starts_[i], starts_[i + 1] - 2 - starts_[i]);
}

void LineList::put(std::size_t i, std::string_view s) {
  checkIndex(i, count());
  CheckLine(s);
  if (i < head_.size()) {
    head_[i] = std::string(s);
    return;
  }
  i -= head_.size();
  if (i >= lines_) {
    tail_[i - lines_] = std::string(s);
    return;
  }
  indexLines();
  std::string& b = blocks_[0];
  const std::size_t start = starts_[i], len = starts_[i + 1] - 2 - start;
  if (len == s.size()) {
    std::memmove(b.data() + start, s.data(), s.size());  // s may lie in b
    return;
  }
  b.replace(start, len, std::string(s));
  dropIndex();
}

void LineList::insert(std::size_t i, std::string_view s) {
  checkIndex(i, count() + 1);
  CheckLine(s);
  if (i <= head_.size()) {
    head_.insert(head_.begin() + static_cast<std::ptrdiff_t>(i), std::string(s));
    return;
  }
  if (i >= head_.size() + lines_) {
    tail_.insert(tail_.begin() + static_cast<std::ptrdiff_t>(i - head_.size() - lines_),
                 std::string(s));
    return;
  }
  std::string line(s);
  line += kCrLf;
  indexLines();
  blocks_[0].insert(starts_[i - head_.size()], line);
  ++blockLines_[0];
  ++lines_;
  dropIndex();
}

std::string LineList::takeSpare(std::size_t capacity) {
  std::string s;
  if (!spare_.empty()) {
    s = std::move(spare_.back());
    spare_.pop_back();
    s.clear();
  }
  if (s.capacity() < capacity) ReserveLarge(s, capacity);
  return s;
}

void LineList::keepSpare(std::string s) {
  // Enough to keep every core busy without a fresh buffer; the rest is let go, and so are
  // buffers far larger than a block.
  const std::size_t keep = 2 * Cores();
  if (spare_.size() < keep && s.capacity() >= cut_ && s.capacity() <= 4 * cut_ + 8 * kReadChunk)
    spare_.push_back(std::move(s));
}

template <typename Work>
void LineList::forEachBlock(Work&& work) {
  // work(in, out) fills out, a spare block, and returns its lines; out takes in's place once all
  // blocks are done, and the old blocks become the spares of the next pass. A block for which
  // work returns nothing stays as it is.
  const std::size_t n = blocks_.size();
  std::vector<std::string> out(n);
  std::vector<std::size_t> lines(blockLines_);
  std::mutex spareLock;
  auto one = [&](std::size_t k) {
    const std::string_view in = blocks_[k];
    const std::size_t want = in.size() + in.size() / 4 + 4096;
    {
      std::lock_guard<std::mutex> hold(spareLock);
      out[k] = takeSpare(0);
    }
    // A new buffer gets room to spare, so that it still takes a block's result a pass later.
    if (out[k].capacity() < want) ReserveLarge(out[k], in.size() + in.size() / 2 + (1u << 20));
    const std::optional<std::size_t> made = work(in, out[k]);
    if (!made) out[k].swap(blocks_[k]);
    lines[k] = made.value_or(lines[k]);
    // Done with: the next block's result goes where this one stood, in pages already faulted in.
    std::lock_guard<std::mutex> hold(spareLock);
    keepSpare(std::move(blocks_[k]));
  };
  try {
    OnAllCores(n, one);
  } catch (...) {
    clear();  // some blocks are gone already
    throw;
  }
  setBlocks(std::move(out), std::move(lines));
}

void LineList::rewriteBlocks(
    const std::function<void(std::string_view in, std::string& out)>& rewrite) {
  std::atomic<bool> whole{true};
  forEachBlock([&](std::string_view in, std::string& out) -> std::optional<std::size_t> {
    rewrite(in, out);
    if (const auto lines = JoinedLineCount(out); lines && *lines > 0) return *lines;
    if (!out.empty()) whole = false;
    return 0;
  });
  if (!whole) setText(std::string(text()));
}

void LineList::replaceLinesWhere(std::string_view with, bool (*decide)(std::string_view line)) {
  CheckLine(with);
  const std::string line = std::string(with) + std::string(kCrLf);  // with may lie in the list
  if (!head_.empty() || !tail_.empty()) text();                     // every line in the blocks
  forEachBlock([&](std::string_view in, std::string& out) -> std::optional<std::size_t> {
    std::size_t copied = 0, lines = 0;
    bool changed = false;
    for (std::size_t start = 0; start < in.size(); ++lines) {
      const std::size_t end = in.find('\r', start);
      if (decide(in.substr(start, end - start))) {
        out.append(in, copied, start - copied);
        out += line;
        copied = end + 2;
        changed = true;
      }
      start = end + 2;
    }
    if (!changed) return std::nullopt;  // no copy of a block without such lines
    out.append(in, copied);
    return lines;
  });
}

void LineList::replaceLines(std::string_view with,
                            const std::function<bool(std::size_t, std::string_view)>& decide) {
  CheckLine(with);
  const std::string line = std::string(with) + std::string(kCrLf);  // with may lie in the list
  if (!head_.empty() || !tail_.empty()) text();                     // every line in the blocks
  std::vector<std::string> out(blocks_.size());
  std::vector<bool> changed(blocks_.size());
  std::size_t i = 0;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    const std::string_view in = blocks_[k];
    std::size_t copied = 0;
    for (std::size_t start = 0; start < in.size(); ++i) {
      const std::size_t end = in.find('\r', start);
      if (decide(i, in.substr(start, end - start))) {
        if (!changed[k]) ReserveLarge(out[k], in.size() + in.size() / 4 + line.size());
        changed[k] = true;
        out[k].append(in, copied, start - copied);
        out[k] += line;
        copied = end + 2;
      }
      start = end + 2;
    }
    if (changed[k]) out[k].append(in, copied);
  }
  bool any = false;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    if (!changed[k]) continue;
    blocks_[k].swap(out[k]);
    any = true;
  }
  if (any) dropIndex();
}

template <typename Sink>
void LineList::forEachPiece(Sink&& sink) const {
  for (const std::string& l : head_) {
    sink(std::string_view(l));
    sink(kCrLf);
  }
  for (const std::string& b : blocks_) sink(std::string_view(b));
  for (const std::string& l : tail_) {
    sink(std::string_view(l));
    sink(kCrLf);
  }
}

std::string_view LineList::text() {
  if (!head_.empty() || !tail_.empty() || blocks_.size() > 1) {
    std::size_t size = 0;
    forEachPiece([&](std::string_view piece) { size += piece.size(); });
    std::string all;
    ReserveLarge(all, size);
    forEachPiece([&](std::string_view piece) { all += piece; });
    const std::size_t lines = count();
    head_.clear();
    tail_.clear();
    blocks_.clear();
    blocks_.push_back(std::move(all));
    blockLines_.assign(1, lines);
    lines_ = lines;
    dropIndex();
  }
  return blocks_.empty() ? std::string_view() : std::string_view(blocks_[0]);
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
        throw WriteError("Stream write error", std::strerror(errno));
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
