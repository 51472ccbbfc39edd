// Method 1, grid mapping, on the command line.
#include <algorithm>
#include <string>

#include "cli/methods.h"
#include "support/near.h"
#include "workflow/enhance_method1.h"
#include "workflow/result_naming.h"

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
    table.AddValue("contrast-limit", 0, "X", "largest stretch of a cell's levels, 1..99 (default 5.0)",
                   [this](const std::string& o, const std::string& v) {
                     params_.contrastLimit = static_cast<float>(ParseRealOption(o, v, 1, 99));
                   },
                   Number());
    table.AddValue("high-shift", 0, "P", "percent clipped at the bright end, 0..50 in steps of 0.1 (default 3.0)",
                   [this](const std::string& o, const std::string& v) { params_.highShift = Shift(o, v); }, Number());
    table.AddValue("low-shift", 0, "P", "percent clipped at the dark end, 0..50 in steps of 0.1 (default 3.0)",
                   [this](const std::string& o, const std::string& v) { params_.lowShift = Shift(o, v); }, Number());
  }

  bool Run(const TIEBitmap& source, TIEBitmap& result, int depth, const Progress& progress) override {
    params_.process48Bit = depth == 16;
    if (EnhanceMethod1(source, result, params_, progress, /*batchMode=*/true)) return true;
    // The engine's suggestion cannot help when even the smallest cell is too large.
    const int side = std::min(source.Width(), source.Height());
    if (!LastErrorText().empty() && side <= kMinCellWidth * (kCellsNeeded - 1))
      LastErrorText() += "\r\nthe image (" + std::to_string(source.Width()) + " x " +
                         std::to_string(source.Height()) +
                         ") is too small for any cell width: method 1 needs more than " +
                         std::to_string(kMinCellWidth * (kCellsNeeded - 1)) + " pixels in both directions";
    return false;
  }

  // The 16-bit choice as asked for: an 8-bit source run at depth 16 says "48RGB" too.
  std::string Tag(int depth) const override {
    return Method1Tag(params_.contrastLimit, params_.cellWidth, depth == 16);
  }

 private:
  // The window's shift sliders hold tenths of a percent; the same steps here
  // give the same results as the window.
  static float Shift(const std::string& option, const std::string& value) {
    const double percent = ParseRealOption(option, value, 0, 50);
    return static_cast<float>(Near(percent * 10) / 10.0);
  }

  // The grid needs 7 cells (the 5-cell neighbourhood and one more) both ways.
  static constexpr int kMinCellWidth = 10, kCellsNeeded = 7;
  Method1Params params_;
};

}  // namespace

std::unique_ptr<EnhancementMethod> MakeGridMappingMethod() { return std::make_unique<GridMappingMethod>(); }

}  // namespace velmora::cli
