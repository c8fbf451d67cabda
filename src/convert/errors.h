#pragma once
// Failures of the engine's file operations. Their messages are shown to the user as they stand.
#include <stdexcept>
#include <string>

namespace lp {

class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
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
