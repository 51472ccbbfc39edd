#pragma once
// The enhancement methods the command line offers. Each method registers its
// own options (in its own option group, numbered like the method) and runs on a
// loaded image; another method slots in by adding a class and listing it in
// EnhancementMethods().
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "imaging/iebitmap.h"
#include "support/progress.h"

namespace velmora::cli {

class EnhancementMethod {
 public:
  virtual ~EnhancementMethod() = default;
  virtual int Number() const = 0;
  virtual std::string Title() const = 0;  // for --help
  virtual void RegisterOptions(OptionTable& table) = 0;
  // Checks the options as a whole once the command line is parsed.
  virtual void Validate(int depth) const {}
  // Maps source into result at 8 or 16 bits per channel. False: not processed,
  // with the reason in LastErrorText().
  virtual bool Run(const TIEBitmap& source, TIEBitmap& result, int depth, const Progress& progress) = 0;
  // The parameter tag of a run with the options given; it ends the result's
  // software text, as the window's runs do.
  virtual std::string Tag(int depth) const = 0;
  // Writes what the run produces besides the result (method 2's --mask-out); called
  // only once the result itself is saved, so a failed run writes nothing.
  virtual void SaveExtras() {}
};

// velmora-cli's own advice for an engine text it knows, or "".
std::string HintFor(const std::string& engineText);

std::vector<std::unique_ptr<EnhancementMethod>> EnhancementMethods();

}  // namespace velmora::cli
