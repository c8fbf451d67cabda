#pragma once
// The conversion run: from the two path texts to the written page, through a host that stands
// for the window (status, progress, messages, preview).
#include <optional>
#include <string>

#include "convert/convert_host.h"
#include "convert/encoding.h"

namespace lp {

// What a run leaves behind for the next one.
struct RunPaths {
  std::string SourceFileName;
  std::string DestFileName;
};

struct RunOptions {
  // The encoding the page declares; unset, it is detected from the source's bytes.
  std::optional<TextEncoding> encoding;
};

// Runs one whole conversion; failures after the path checks propagate as lp::Error (or
// std::bad_alloc) once the clean-up has run.
void RunConversion(ConvertHost& host, RunPaths& paths, const RunOptions& options = {});

}  // namespace lp
