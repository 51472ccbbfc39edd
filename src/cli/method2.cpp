// Method 2, regional mapping, on the command line.
#include "cli/methods.h"
#include "workflow/regional_edits.h"

namespace velmora::cli {
namespace {

// Method 2's options fill edits_ and the two mask paths during parsing. Validate then rejects any
// depth but 8, Run loads the input mask when one was named and runs the regional edits, and
// WriteExtras saves the output mask after the result.
class RegionalMappingMethod : public EnhancementMethod {
 public:
  int Number() const override { return 2; }
  std::string Title() const override { return "method 2, regional mapping"; }

  void RegisterOptions(OptionTable& table) override {
    AddParamOption(table, MethodParam::Regions, Number(),
                   [this](double v) { edits_.params.Regions = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Distance, Number(),
                   [this](double v) { edits_.params.Distance = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Method2HighShift, Number(),
                   [this](double v) { edits_.params.HiShift = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Method2LowShift, Number(),
                   [this](double v) { edits_.params.LoShift = static_cast<int>(v); });
    // Giving --mask skips segmentation, because Run turns a non-empty maskIn_ into useStoredMask.
    table.AddValue(
        "mask", 0, "FILE", "use this region mask (one colour per region) instead of segmenting",
        [this](const std::string&, const std::string& v) { maskIn_ = v; }, Number());
    table.AddValue(
        "mask-out", 0, "FILE", "also write the region mask as a 24-bit image",
        [this](const std::string&, const std::string& v) { maskOut_ = v; }, Number());
    table.AddValue(
        "correct", 0, "REGION:hi=H,lo=L,percent=P,channels=rgb",
        "correct one region as on the region page (repeatable, applied in order): REGION is the number the "
        "page shows (0 = smallest region), hi and lo shift -255..255 (default 0), percent 0..100 (default "
        "100), channels any of r, g, b (default rgb); omitted keys take the defaults",
        [this](const std::string& o, const std::string& v) {
          // Each occurrence appends one correction, so several --correct options are applied in
          // command-line order.
          edits_.corrections.push_back(ParseRegionCorrection(o, v));
        },
        Number());
    table.AddFlag(
        "accept-many-regions", 0, "use a mask with more than 10 colours",
        [this] { edits_.acceptManyColours = true; }, Number());
  }

  void Validate(int depth) const override {
    if (depth != 8) throw UsageError("method 2 works at 8 bits per channel (--depth 8)");
  }

  std::vector<std::string> ExtraOutputs() const override {
    // The mask output path is listed so that it is checked along with the result before any work
    // starts; without --mask-out there is nothing extra.
    return maskOut_.empty() ? std::vector<std::string>{} : std::vector<std::string>{maskOut_};
  }

  EngineOutcome Run(Document& document, int, const Progress& progress,
                    Document::SourcePixels pixels) override {
    // useStoredMask follows maskIn_ at run time, and the mask is loaded before the edits run so
    // that they use it instead of segmenting.
    edits_.useStoredMask = !maskIn_.empty();
    if (edits_.useStoredMask) document.LoadMask(maskIn_);
    return RunRegionalEdits(document, edits_, progress, pixels);
  }

  void WriteExtras(Document& document) override {
    // The region mask is saved only when --mask-out was given.
    if (!maskOut_.empty()) document.SaveMask(maskOut_);
  }

 private:
  RegionalEdits edits_;
  // An empty path means its option was not given.
  std::string maskIn_, maskOut_;
};

}  // namespace

std::unique_ptr<EnhancementMethod> MakeRegionalMappingMethod() {
  return std::make_unique<RegionalMappingMethod>();
}

}  // namespace velmora::cli
