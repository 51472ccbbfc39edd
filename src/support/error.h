#pragma once
// Numbered error messages and the program-wide error record.
//
// A message starts with its number and one blank ("523 File does not exist: ") and
// may hold "~" where a quoted argument goes. A record turns message + argument into
// a code and a display text: the text without the number, then CR LF and the code
// line "(" + module name + ", Code: " + at least three digits + ")". Every record
// copies what it sets into the global record, which therefore always holds the last
// error of the whole program; the global record also reports exceptions that nothing
// else caught (HandleException).
//
// Showing goes through Interaction() (message_box.h): the window shows its message
// box, the command-line tool prints to stderr, tests record.
#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsNoError, "0000 no error.");
VELMORA_RESOURCE_STRING(rsSystemError, "Systemerror: ");
VELMORA_RESOURCE_STRING(rsUnknownException, "unknown error.");

inline constexpr std::int32_t kUnnumberedErrorCode = 7777;  // a message without a number
inline constexpr std::int32_t kNoCodeLineCode = 65535;      // the text goes without a code line
inline constexpr std::int32_t kFirstSilentCode = 9000;      // Error() never shows these
inline constexpr std::size_t kMaxBoxTextLength = 456;       // longer box texts are cut + "..."

struct ErrorRecord {
  std::int32_t code = 0;
  std::string text;
};

// The code and display text of a message with its argument (no side effects).
ErrorRecord FormatError(std::string_view message, std::string_view argument, std::string_view moduleName);

// The file name of the running program (no folder), e.g. "velmora" or "velmora-cli".
std::string ModuleFileName();

class TError {
 public:
  using ErrorHandler = std::function<void(const std::string& text, std::int32_t code)>;

  TError();
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;

  const std::string& ModuleName() const { return moduleName_; }
  std::int32_t Code() const;
  std::string Text() const;

  // Error() also shows the text (codes below 9000 only); off at creation.
  bool ShowErrors() const;
  void SetShowErrors(bool on);
  // Called by Error() once the text is built.
  void SetOnError(ErrorHandler handler);

  void Clear();  // code 0, "0000 no error."
  void SetError(std::string_view message, std::string_view argument = {});
  void Error(std::string_view message, std::string_view argument = {});
  // Error() without showing, then throws Exception(Text()).
  [[noreturn]] void Raise(std::string_view message, std::string_view argument = {});

 private:
  void Store(const ErrorRecord& record);

  std::string moduleName_;
  mutable std::mutex lock_;
  std::int32_t code_ = 0;
  std::string text_;
  bool showErrors_ = false;
  ErrorHandler onError_;
};

// The program-wide record; lives as long as the program.
TError& GlobalError();
std::int32_t LastErrorCode();

// The text as the message box shows it: CR LF appended, then cut to 456 characters
// (UTF-8 characters, never inside one) followed by "...".
std::string BoxText(std::string_view text);
// Message box with the application title, the text and the single button "ok";
// error and warning differ only in their sound.
void ShowErrorBox(std::string_view text);
void ShowWarningBox(std::string_view text);

// The operating system's text for an error number (errno).
std::string SystemErrorText(int error);
// message + CR LF + "Systemerror: " + the system's text for `error`.
std::string SystemErrorLine(std::string_view message, int error = errno);
// message + ". (Systemerror: " + text + ")" when `error` is not 0, else the message.
std::string SystemErrorSuffix(std::string_view message, int error = errno);
// Callers pass the errno of the operation that failed; take it before building the
// message, since building a text may itself change errno:
//   const int err = errno; report = SystemErrorLine(report + ..., err);

// The handler of every exception that nothing else caught: the global record takes
// the message (ShowErrors off) and shows it; a KtException with the warning sound,
// anything else with the error sound. The program goes on.
void HandleException(const std::exception& e);
// The same, from inside a catch block, for whatever was thrown.
void HandleCurrentException();

}  // namespace velmora
