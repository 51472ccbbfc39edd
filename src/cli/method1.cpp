// Method 1, grid mapping, on the command line.
#include <algorithm>
#include <string>

#include "cli/methods.h"
#include "support/near.h"
#include "workflow/enhance_method1.h"

namespace velmora::cli {
namespace {

class GridMappingMethod : public EnhancementMethod {
 public:
  int Number() const override { return 1; }
  std::string Title() const override { return "method 1, grid mapping"; }

  void RegisterOptions(OptionTable& table) override {
    table.AddValue(
        "cell-width", 0, "N", "side of a grid cell in pixels, 10..999 (default 100)",
        [this](const std::string& o, const std::string& v) {
          params_.cellWidth = ParseIntOption(o, v, kMinCellWidth, 999);
        },
        Number());
    table.AddValue(
        "contrast-limit", 0, "X", "largest stretch of a cell's levels, 1..99 (default 5.0)",
        [this](const std::string& o, const std::string& v) {
          params_.contrastLimit = static_cast<float>(ParseRealOption(o, v, 1, 99));
        },
        Number());
    table.AddValue(
        "high-shift", 0, "P", "percent clipped at the bright end, 0..50 in steps of 0.1 (default 3.0)",
        [this](const std::string& o, const std::string& v) { params_.highShift = Shift(o, v); }, Number());
    table.AddValue(
        "low-shift", 0, "P", "percent clipped at the dark end, 0..50 in steps of 0.1 (default 3.0)",
        [this](const std::string& o, const std::string& v) { params_.lowShift = Shift(o, v); }, Number());
  }

  RunOutcome Run(Document& document, int depth, const Progress& progress,
                 Document::SourcePixels pixels) override {
    params_.process48Bit = depth == 16;
    return document.RunMethod1(params_, progress, nullptr, pixels);
  }

 private:
  // The window's shift sliders hold tenths of a percent; the same steps here
  // give the same results as the window.
  static float Shift(const std::string& option, const std::string& value) {
    const double percent = ParseRealOption(option, value, 0, 50);
    return static_cast<float>(Near(percent * 10) / 10.0);
  }

  Method1Params params_;
};

}  // namespace

std::unique_ptr<EnhancementMethod> MakeGridMappingMethod() { return std::make_unique<GridMappingMethod>(); }

}  // namespace velmora::cli
