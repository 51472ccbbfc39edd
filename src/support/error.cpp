/*
 * Turns numbered messages into error records, keeps each record under its own mutex, copies every
 * stored record into one program-wide record, and shows texts through Interaction(). FormatError
 * splits off the number, inserts the argument and appends a code line. Store writes this record
 * and then the global one. Error also calls the handler and may show a box, while Raise suppresses
 * showing and then throws.
 */
#include "support/error.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "support/exception.h"
#include "support/files.h"
#include "support/message_box.h"
#include "support/string_utils.h"

namespace velmora {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The number in front of the message, when there is one.
bool SplitNumber(std::string_view message, std::int32_t& code, std::string_view& rest) {
  // The part before the first blank must convert as a whole: "523 File does not exist: " gives
  // code 523 and rest "File does not exist: ". A message without a blank, or one starting with a
  // blank, counts as unnumbered.
  const std::size_t blank = message.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view number = message.substr(0, blank);
  if (number.empty() || number.find_first_of("\t\r\n\v\f") != std::string_view::npos) return false;
  try {
    code = StrToInt(number);
  } catch (const EConvertError&) {
    return false;
  }
  rest = message.substr(blank + 1);
  return true;
}

std::string CodeDigits(std::int32_t code) {
  char buf[16];
  // Pads to at least three digits: 7 gives "007", while 1234 stays "1234".
  std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(code));
  return buf;
}

void ShowBox(std::string_view text, MsgSound sound) {
  Interaction().MsgBox(ApplicationTitle(), BoxText(text), {Res(rsBtnOk)}, sound);
}

}  // namespace

ErrorRecord FormatError(std::string_view message, std::string_view argument, std::string_view moduleName) {
  ErrorRecord record;
  std::string_view rest = message;
  if (!SplitNumber(message, record.code, rest)) {
    record.code = kUnnumberedErrorCode;
    rest = message;
  }
  record.text = InsertArgument(rest, argument);
  // A text that already holds "(", ")" and "Code:" gets no second code line.
  const bool marked = rest.find('(') != std::string_view::npos && rest.find(')') != std::string_view::npos &&
                      rest.find("Code:") != std::string_view::npos;
  // Code 65535 and already marked texts stay bare; for module "velmora" and code 7 the text gains
  // CR LF and "(velmora, Code: 007)".
  if (record.code != kNoCodeLineCode && !marked) {
    record.text.append(kLineBreak);
    record.text.append("(").append(moduleName).append(", Code: ").append(CodeDigits(record.code)).append(")");
  }
  return record;
}

std::string ModuleFileName() {
  const std::string path = ProgramPath();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TError::TError() : moduleName_(ModuleFileName()) { Clear(); }

std::int32_t TError::Code() const {
  std::lock_guard guard(lock_);
  return code_;
}

std::string TError::Text() const {
  std::lock_guard guard(lock_);
  return text_;
}

bool TError::ShowErrors() const {
  std::lock_guard guard(lock_);
  return showErrors_;
}

void TError::SetShowErrors(bool on) {
  std::lock_guard guard(lock_);
  showErrors_ = on;
}

void TError::SetOnError(ErrorHandler handler) {
  std::lock_guard guard(lock_);
  onError_ = std::move(handler);
}

void TError::Clear() {
  std::lock_guard guard(lock_);
  code_ = 0;
  text_ = Res(rsNoError);
}

void TError::Store(const ErrorRecord& record) {
  {
    // The two locks are taken one after the other and never together, so two records storing at
    // once cannot wait on each other; the global record skips the copy to itself.
    std::lock_guard guard(lock_);
    code_ = record.code;
    text_ = record.text;
  }
  TError& global = GlobalError();
  if (&global != this) {
    std::lock_guard guard(global.lock_);
    global.code_ = record.code;
    global.text_ = record.text;
  }
}

void TError::SetError(std::string_view message, std::string_view argument) {
  Store(FormatError(message, argument, moduleName_));
}

void TError::Error(std::string_view message, std::string_view argument) {
  const ErrorRecord record = FormatError(message, argument, moduleName_);
  Store(record);
  // Handler and flag are copied under the lock and used after it is released, so a handler may
  // call back into this record without blocking on the non-recursive mutex.
  ErrorHandler handler;
  bool show;
  {
    std::lock_guard guard(lock_);
    handler = onError_;
    show = showErrors_;
  }
  if (handler) handler(record.text, record.code);
  if (show && record.code < kFirstSilentCode) ShowErrorBox(record.text);
}

void TError::Raise(std::string_view message, std::string_view argument) {
  bool was;
  {
    std::lock_guard guard(lock_);
    was = showErrors_;
    // Showing is off for this call only and is restored on both ways out, including when the
    // handler throws.
    showErrors_ = false;
  }
  try {
    Error(message, argument);
  } catch (...) {
    SetShowErrors(was);
    throw;
  }
  SetShowErrors(was);
  throw Exception(Text());
}

TError& GlobalError() {
  static TError global;
  return global;
}

std::int32_t LastErrorCode() { return GlobalError().Code(); }

std::string BoxText(std::string_view text) {
  std::string out(text);
  out.append(kLineBreak);
  // Count UTF-8 characters; stop at the start of the 457th.
  std::size_t chars = 0;
  // Continuation bytes (10xxxxxx) never start a character. For a 455-character text, CR LF makes
  // 457 characters, so the cut falls before the LF, giving the text, CR and "...".
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxBoxTextLength) {
      out.resize(i);
      out.append("...");
      break;
    }
    ++chars;
  }
  return out;
}

void ShowErrorBox(std::string_view text) { ShowBox(text, MsgSound::Error); }
void ShowWarningBox(std::string_view text) { ShowBox(text, MsgSound::Warning); }

std::string SystemErrorText(int error) { return std::system_category().message(error); }

std::string SystemErrorLine(std::string_view message, int error) {
  std::string out(message);
  return out.append(kLineBreak).append(Res(rsSystemError)).append(SystemErrorText(error));
}

std::string SystemErrorSuffix(std::string_view message, int error) {
  std::string out(message);
  if (error == 0) return out;
  return out.append(". (").append(Res(rsSystemError)).append(SystemErrorText(error)).append(")");
}

void HandleException(const std::exception& e) {
  TError& global = GlobalError();
  global.SetShowErrors(false);
  global.SetError(e.what());
  // dynamic_cast also matches classes derived from KtException.
  if (dynamic_cast<const KtException*>(&e))
    ShowWarningBox(global.Text());
  else
    ShowErrorBox(global.Text());
}

void HandleCurrentException() {
  try {
    // Rethrows the exception being handled to learn its type; an object not derived from
    // std::exception is reported with the unknown-error text.
    throw;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(Exception(Res(rsUnknownException)));
  }
}

}  // namespace velmora
