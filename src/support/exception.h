#pragma once
// The program's exceptions. Every failure carries the text the user is shown;
// numbered messages keep their number at the front ("313 no mask available.").
#include <stdexcept>
#include <string>

namespace velmora {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A notice to the user (wrong input, missing selection): shown like an error,
// with the warning sound instead of the error sound.
class KtException : public Exception {
 public:
  using Exception::Exception;
};

// The user stopped an operation that leaves nothing half done behind it (a save
// that was stopped wrote nothing); callers tell it from a failure.
class StoppedException : public Exception {
 public:
  using Exception::Exception;
};

// Raised when a conversion of a text into a number fails.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace velmora
