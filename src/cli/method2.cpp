// Method 2, regional mapping, on the command line.
#include "cli/methods.h"
#include "support/message_box.h"
#include "support/near.h"
#include "workflow/regional_run.h"

namespace velmora::cli {
namespace {

// Answers the mask question as the command line decided and keeps the question.
class MaskQuestionAnswer : public UserInteraction {
 public:
  explicit MaskQuestionAnswer(bool accept) : accept_(accept) {}
  int MsgBox(const std::string&, const std::string& text, const std::vector<std::string>&,
             MsgSound) override {
    question = text;
    return accept_ ? 0 : 1;
  }
  std::string question;

 private:
  bool accept_;
};

class RegionalMappingMethod : public EnhancementMethod {
 public:
  int Number() const override { return 2; }
  std::string Title() const override { return "method 2, regional mapping"; }

  void RegisterOptions(OptionTable& table) override {
    table.AddValue(
        "regions", 0, "N", "regions to keep, 1..10 (default 2)",
        [this](const std::string& o, const std::string& v) { params_.Regions = ParseIntOption(o, v, 1, 10); },
        Number());
    table.AddValue(
        "distance", 0, "N", "width of the blending zone at region borders in pixels, 0..250 (default 140)",
        [this](const std::string& o, const std::string& v) {
          params_.Distance = ParseIntOption(o, v, 0, 250);
        },
        Number());
    table.AddValue(
        "high-shift", 0, "P", "percent clipped at the bright end, 0..50 in steps of 0.1 (default 3.0)",
        [this](const std::string& o, const std::string& v) { params_.HiShift = Tenths(o, v); }, Number());
    table.AddValue(
        "low-shift", 0, "P", "percent clipped at the dark end, 0..50 in steps of 0.1 (default 3.0)",
        [this](const std::string& o, const std::string& v) { params_.LoShift = Tenths(o, v); }, Number());
    table.AddValue(
        "mask", 0, "FILE", "use this region mask (one colour per region) instead of segmenting",
        [this](const std::string&, const std::string& v) { maskIn_ = v; }, Number());
    table.AddValue(
        "mask-out", 0, "FILE", "also write the region mask as a 24-bit image",
        [this](const std::string&, const std::string& v) { maskOut_ = v; }, Number());
    table.AddFlag(
        "accept-many-regions", 0, "use a mask with more than 10 colours", [this] { acceptMany_ = true; },
        Number());
  }

  void Validate(int depth) const override {
    if (depth != 8) throw UsageError("method 2 works at 8 bits per channel (--depth 8)");
  }

  std::vector<std::string> ExtraOutputs() const override {
    return maskOut_.empty() ? std::vector<std::string>{} : std::vector<std::string>{maskOut_};
  }

  RunOutcome Run(Document& document, int, const Progress& progress, Document::SourcePixels) override {
    if (maskIn_.empty()) return document.RunMethod2(params_, progress);
    document.LoadMask(maskIn_);
    MaskQuestionAnswer answer(acceptMany_);
    const RunOutcome outcome = document.ApplyMask(params_, progress, answer);
    if (outcome == RunOutcome::Refused && LastErrorText().empty())
      LastErrorText() = answer.question.empty() ? "the mask was not applied" : answer.question;
    return outcome;
  }

  void WriteExtras(Document& document) override {
    if (!maskOut_.empty()) document.SaveMask(maskOut_);
  }

 private:
  // The window's shift sliders hold tenths of a percent.
  static int Tenths(const std::string& option, const std::string& value) {
    return static_cast<int>(Near(ParseRealOption(option, value, 0, 50) * 10));
  }

  RegionalParams params_;
  std::string maskIn_, maskOut_;
  TIEBitmap maskFile_;  // the mask to write once the result is saved
  bool acceptMany_ = false;
};

}  // namespace

std::unique_ptr<EnhancementMethod> MakeRegionalMappingMethod() {
  return std::make_unique<RegionalMappingMethod>();
}

}  // namespace velmora::cli
