// Method 1, grid mapping, on the command line.
#include <string>

#include "cli/methods.h"
#include "workflow/enhance_method1.h"

namespace velmora::cli {
namespace {

// Method 1's option actions fill params_ while the command line is parsed, and Run later hands
// those parameters to the document, so parsing must come before Run.
class GridMappingMethod : public EnhancementMethod {
 public:
  int Number() const override { return 1; }
  std::string Title() const override { return "method 1, grid mapping"; }

  void RegisterOptions(OptionTable& table) override {
    // Each setter narrows the parsed double to the field's type; the two shift fields receive
    // tenths, as AddParamOption delivers shifts.
    AddParamOption(table, MethodParam::CellWidth, Number(),
                   [this](double v) { params_.cellWidth = static_cast<int>(v); });
    AddParamOption(table, MethodParam::ContrastLimit, Number(),
                   [this](double v) { params_.contrastLimit = static_cast<float>(v); });
    AddParamOption(table, MethodParam::Method1HighShift, Number(),
                   [this](double v) { params_.highShiftTenths = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Method1LowShift, Number(),
                   [this](double v) { params_.lowShiftTenths = static_cast<int>(v); });
    // The flag can only turn fitting on; without it the default in Method1Params stands.
    table.AddFlag(
        "fit-cell-width", 0,
        "a photo too small for the cell width is enhanced at the largest width that fits (said on stderr) "
        "instead of failing",
        [this] { params_.fitCellWidth = true; }, Number());
  }

  EngineOutcome Run(Document& document, int depth, const Progress& progress,
                    Document::SourcePixels pixels) override {
    // This is set again on every run from the depth: 16 asks for 48-bit processing, and any other
    // depth clears it.
    params_.process48Bit = depth == 16;
    return document.RunMethod1(params_, progress, nullptr, pixels);
  }

 private:
  Method1Params params_;
};

}  // namespace

std::unique_ptr<EnhancementMethod> MakeGridMappingMethod() { return std::make_unique<GridMappingMethod>(); }

}  // namespace velmora::cli
