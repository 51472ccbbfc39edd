#pragma once
// The enhancement methods the command line offers. Each method registers its
// own options (in its own option group, numbered like the method) and runs on
// the document's original; another method slots in by adding a class and
// listing it in EnhancementMethods().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/progress.h"
#include "workflow/document.h"
#include "workflow/method_params.h"

namespace velmora::cli {

class EnhancementMethod {
 public:
  virtual ~EnhancementMethod() = default;
  virtual int Number() const = 0;
  virtual std::string Title() const = 0;  // for --help
  virtual void RegisterOptions(OptionTable& table) = 0;
  // Checks the options as a whole once the command line is parsed.
  virtual void Validate(int depth) const {}
  // Files the method writes besides the result (checked before any work).
  virtual std::vector<std::string> ExtraOutputs() const { return {}; }
  // Runs on the document's original at 8 or 16 bits per channel; a refused run
  // gives its reason. With HandOver the run may free the original's pixels
  // (nothing reads them afterwards).
  virtual EngineOutcome Run(Document& document, int depth, const Progress& progress,
                            Document::SourcePixels pixels) = 0;
  // Writes what the method makes besides the result; called once the result is saved.
  virtual void WriteExtras(Document& document) {}
};

// Adds the option of a method parameter to option group `group`; `set` gets the
// value in the slider's unit (a shift typed in percent comes as tenths).
void AddParamOption(OptionTable& table, MethodParam p, int group, const std::function<void(double)>& set);

// velmora-cli's own advice for an engine text it knows, or "".
std::string HintFor(const std::string& engineText);

std::vector<std::unique_ptr<EnhancementMethod>> EnhancementMethods();

}  // namespace velmora::cli
