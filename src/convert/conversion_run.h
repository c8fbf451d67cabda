#pragma once
// The conversion run: from the two path texts to the written page, through a host that stands
// for the window (status, progress, messages, preview).
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "convert/convert_host.h"
#include "convert/encoding.h"

namespace lp {

// What a run leaves behind for the next one.
struct RunPaths {
  std::string sourceFileName;
  std::string destFileName;
};

struct RunOptions {
  // The encoding the page declares; unset, it is detected from the source's bytes.
  std::optional<TextEncoding> encoding;
  // The window trims its fields; a command line passes names exactly as given.
  bool trimPaths = true;
  // When not -1, the text is read from this descriptor and the source path only names it: no
  // check is made of it.
  int sourceFd = -1;
  // When not -1, the page is written straight to this descriptor (a pipe, say) and the
  // destination path only names it: nothing is derived, asked or replaced.
  int pageFd = -1;
  // The destination is replaced without a question, whatever it holds at save time.
  bool overwrite = false;
  // A failure ends the run as a Failed outcome instead of propagating.
  bool returnFailures = false;
};

enum class RunStatus {
  Converted,  // the page is written
  NoSource,   // no source path, or no file by that name
  Declined,   // the destination exists and the answer was not Yes
  Failed,     // a failure ended the run
  Cancelled,  // the host asked it to stop: the page is as it was, or complete, and no box came
};

struct RunOutcome {
  RunStatus status = RunStatus::Converted;
  std::exception_ptr error;  // what ended a Failed run: lp::Error, std::bad_alloc, ...
};

// A text of at most this many bytes is read, marked and written in one pass on the calling
// thread: no other thread and no large buffer takes part. A longer one streams in blocks.
inline constexpr std::uint64_t kOnePassMost = std::uint64_t{512} << 10;

// Runs one whole conversion. Failures after the path checks propagate as lp::Error (or
// std::bad_alloc) once the clean-up has run, unless options.returnFailures asks for them back.
RunOutcome RunConversion(ConvertHost& host, RunPaths& paths, const RunOptions& options = {});

}  // namespace lp
