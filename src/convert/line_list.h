#pragma once
// An ordered list of 8-bit lines, loaded from and saved to files and read or replaced as one text.
//
// The lines live in one buffer, already joined with CR LF, so that the whole text is a view and
// loading, marking and saving a large file make no per-line allocations. Edits are kept beside the
// buffer (replaced lines, lines before and after it) and folded in only when the whole text is
// read.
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

  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  LineList(LineList&&) = default;
  LineList& operator=(LineList&&) = default;

  // Reads the whole file and sets it as the text. Only regular files are read.
  // Throws FileOpenError ("Cannot open file \"<full path>\". <reason>").
  void loadFromFile(const std::string& path);

  // Writes the whole text to path. The page goes to a temporary file beside the destination and
  // replaces it only once every byte is on disk, so a failed save leaves the old file as it was.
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

  std::size_t count() const { return head_.size() + baseCount_ + tail_.size(); }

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

  void clear();

private:
  struct Patch {
    std::size_t line;       // index among the buffer's lines
    std::size_t baseStart;  // where that line stands in base_
    std::size_t baseLen;
    std::size_t off;  // its new text in pool_
    std::size_t len;
  };

  static constexpr unsigned kMarkShift = 6;  // a start offset is kept for every 64th line

  void adopt(std::string&& text);
  std::size_t baseLineStart(std::size_t line) const;
  std::string_view baseLine(std::size_t line) const;
  const Patch* findPatch(std::size_t line) const;
  void flatten();
  bool dirty() const { return !head_.empty() || !tail_.empty() || !patches_.empty(); }
  void rebuildMarks(std::size_t fromLine);
  void checkIndex(std::size_t i, std::size_t limit) const;

  template <typename Sink>
  void forEachPiece(Sink&& sink) const;

  std::string base_;  // the buffer's lines, each followed by CR LF
  std::size_t baseCount_ = 0;
  std::vector<std::size_t> marks_;  // start of line k << kMarkShift in base_
  std::vector<Patch> patches_;      // replaced buffer lines, sorted by line
  std::string pool_;                // text of the replaced lines
  std::size_t poolLive_ = 0;        // bytes of pool_ still in use
  std::string lastPut_;             // the text last added to pool_, at lastPutOff_
  std::size_t lastPutOff_ = 0;
  std::vector<std::string> head_;  // lines before the buffer's
  std::vector<std::string> tail_;  // lines after the buffer's

  // Last line found in base_, so that walking the lines in order stays linear.
  mutable std::size_t cursorLine_ = 0;
  mutable std::size_t cursorStart_ = 0;
  mutable std::size_t cursorEnd_ = 0;
  mutable bool cursorValid_ = false;
};

}  // namespace lp
