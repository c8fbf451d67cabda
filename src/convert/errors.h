#pragma once
// Failures of the engine's file operations. Their messages are shown to the user as they stand.
#include <stdexcept>
#include <string>
#include <utility>

namespace lp {

class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  // reason: the system's reason alone ("No space left on device"), for callers that name the
  // file themselves.
  Error(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}

  // Empty when the failure has no reason of its own beyond the message.
  const std::string& reason() const { return reason_; }

private:
  std::string reason_;
};

// "Cannot open file \"%s\". %s"
class FileOpenError : public Error {
public:
  using Error::Error;
};

// "Cannot create file \"%s\". %s"
class FileCreateError : public Error {
public:
  using Error::Error;
};

// "Stream write error"
class WriteError : public Error {
public:
  using Error::Error;
};

}  // namespace lp
