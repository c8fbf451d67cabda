#pragma once
// An ordered list of 8-bit lines, loaded from and saved to files and read or replaced as one text.
//
// The lines live in a few large blocks, each a run of whole lines already joined with CR LF, so
// that the whole text is their concatenation and loading, marking and saving a large file make no
// per-line allocations; the blocks can be worked on by several threads at once. Lines added
// before and after them (the page's frame) are kept beside. Reading or changing one line by its
// index is plain: the blocks are merged and their line starts indexed on first use.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lp {

class LineList {
public:
  // Files are read in pieces of this size.
  static constexpr std::size_t kReadChunk = std::size_t{256} << 10;
  // A loaded file is cut into blocks of at least about this size, at line breaks.
  static constexpr std::size_t kBlockSize = std::size_t{4} << 20;

  explicit LineList(std::size_t blockSize = kBlockSize) : blockSize_(blockSize), cut_(blockSize) {}
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  LineList(LineList&&) = default;
  LineList& operator=(LineList&&) = default;

  // Reads the whole file and sets it as the text. Only regular files are read.
  // Throws FileOpenError ("Cannot open file \"<full path>\". <reason>").
  void loadFromFile(const std::string& path);

  // Reads fd to its end and sets what it held as the text; sizeHint, the expected size, may be
  // 0 (a pipe). Throws Error ("Stream read error") when a read fails.
  void loadFrom(int fd, std::size_t sizeHint);

  // Writes the whole text to path through ReplaceFile (atomic_file.h): a new file beside the
  // destination replaces it once complete, keeping its owner, mode and attributes; where that
  // cannot be, the file is written in place after its space is reserved. A failed save leaves
  // the old file as it was, except in the cases ReplaceFile names.
  // Throws FileCreateError ("Cannot create file \"<full path>\". <reason>") or WriteError.
  void saveToFile(const std::string& path) const;

  // Writes the whole text to an open descriptor; throws WriteError.
  void writeTo(int fd) const;

  // Every line followed by CR LF. The view lasts until the list is next changed.
  std::string_view text();

  // Cuts text into lines: CR LF, a lone CR and a lone LF each end a line (LF CR ends two), a
  // final break adds no empty line, and the first NUL ends the text.
  void setText(std::string_view text);
  void setText(std::string&& text);
  void setText(const char* text) { setText(std::string_view(text)); }

  std::size_t count() const { return head_.size() + lines_ + tail_.size(); }

  // The view lasts until the list is next changed.
  std::string_view get(std::size_t i) const;

  // Lines must not hold CR or LF (std::invalid_argument); an index past the end throws
  // std::out_of_range. insert accepts i == count(), which appends.
  void put(std::size_t i, std::string_view s);
  void insert(std::size_t i, std::string_view s);
  void add(std::string_view s) { insert(count(), s); }

  // Calls decide(i, line) once for every line, in order; each line for which it returns true
  // becomes `with`. The new text is built in one pass, so that replacing any number of lines
  // costs one copy of the text and nothing per line. If decide throws, the list stays as it was.
  void replaceLines(std::string_view with,
                    const std::function<bool(std::size_t, std::string_view)>& decide);

  // The same with a decision that needs no index and may run on any thread: the blocks are done
  // on all cores at once. If decide throws, the list is left empty.
  void replaceLinesWhere(std::string_view with, bool (*decide)(std::string_view line));

  // Replaces the text of the lines held in blocks (not those added before or after them) by what
  // rewrite makes of it. rewrite(in, out) appends to out the new text of `in`, a run of whole
  // lines each followed by CR LF; it runs on all cores at once, one block each, so it must not
  // depend on what precedes `in`. A rewrite that keeps every line whole and ends each with CR LF
  // keeps the blocks; any other output is cut into lines again. If rewrite throws, the list is
  // left empty.
  void rewriteBlocks(const std::function<void(std::string_view in, std::string& out)>& rewrite);

  // The text of the lines between those added before and after, in blocks of whole lines, each
  // line followed by CR LF. Views last until the list is next changed.
  std::size_t blockCount() const { return blocks_.size(); }
  std::string_view block(std::size_t k) const { return blocks_[k]; }

  // Lets go the blocks kept for reuse by the next rewrite.
  void releaseSpareBlocks() { spare_.clear(); }

  void clear();

private:
  template <typename Work>
  void forEachBlock(Work&& work);
  void setBlocks(std::vector<std::string>&& blocks, std::vector<std::size_t>&& lines);
  void mergeBlocks() const;
  void indexLines() const;
  void dropIndex() const { starts_.clear(); }
  std::string takeSpare(std::size_t capacity);
  void keepSpare(std::string s);
  void checkIndex(std::size_t i, std::size_t limit) const;

  template <typename Sink>
  void forEachPiece(Sink&& sink) const;

  std::size_t blockSize_;
  std::size_t cut_;  // the block size of the loaded file
  // The text of the lines between head_ and tail_: whole lines, each followed by CR LF.
  mutable std::vector<std::string> blocks_;
  mutable std::vector<std::size_t> blockLines_;
  std::size_t lines_ = 0;
  std::vector<std::string> head_;  // lines before the blocks'
  std::vector<std::string> tail_;  // lines after the blocks'
  // Line starts in the one merged block (and its size last), made on first use by index.
  mutable std::vector<std::size_t> starts_;
  std::vector<std::string> spare_;  // let-go blocks, whose pages the next rewrite reuses
};

}  // namespace lp
