// Method 2, regional mapping, on the command line.
#include <climits>

#include "cli/methods.h"
#include "image/levels.h"
#include "support/message_box.h"
#include "workflow/region_panel.h"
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

// REGION[:hi=H,lo=L,percent=P,channels=rgb]; keys in any order, each once.
RegionCorrection ParseCorrection(const std::string& option, const std::string& text) {
  const std::string shown = option + " " + text;
  const std::size_t colon = text.find(':');
  RegionCorrection c;
  c.Region = ParseIntOption(option, text.substr(0, colon), 0, INT_MAX);
  if (colon == std::string::npos) return c;
  std::vector<std::string> seen;
  std::size_t start = colon + 1;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos)
      throw UsageError(shown + ": \"" + item + "\" is not KEY=VALUE (keys: hi, lo, percent, channels)");
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    for (const std::string& k : seen)
      if (k == key) throw UsageError(shown + ": " + key + " is given twice");
    seen.push_back(key);
    if (key == "hi") {
      c.HiShift = ParseIntOption(option + " hi", value, -255, 255);
    } else if (key == "lo") {
      c.LoShift = ParseIntOption(option + " lo", value, -255, 255);
    } else if (key == "percent") {
      c.Percent = ParseIntOption(option + " percent", value, 0, 100);
    } else if (key == "channels") {
      // With every channel button up the page's sliders cannot be moved.
      if (value.empty()) throw UsageError(shown + ": channels needs at least one of r, g, b");
      c.Red = c.Green = c.Blue = false;
      for (const char ch : value) {
        bool* flag = ch == 'r' ? &c.Red : ch == 'g' ? &c.Green : ch == 'b' ? &c.Blue : nullptr;
        if (!flag || *flag)
          throw UsageError(shown + ": channels takes the letters r, g and b, each at most once, not \"" +
                           value + "\"");
        *flag = true;
      }
    } else {
      throw UsageError(shown + ": unknown key \"" + key + "\" (keys: hi, lo, percent, channels)");
    }
    if (end == text.size()) break;
    start = end + 1;
    if (start == text.size()) throw UsageError(shown + ": a key is missing after the last comma");
  }
  return c;
}

class RegionalMappingMethod : public EnhancementMethod {
 public:
  int Number() const override { return 2; }
  std::string Title() const override { return "method 2, regional mapping"; }

  void RegisterOptions(OptionTable& table) override {
    AddParamOption(table, MethodParam::Regions, Number(),
                   [this](double v) { params_.Regions = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Distance, Number(),
                   [this](double v) { params_.Distance = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Method2HighShift, Number(),
                   [this](double v) { params_.HiShift = static_cast<int>(v); });
    AddParamOption(table, MethodParam::Method2LowShift, Number(),
                   [this](double v) { params_.LoShift = static_cast<int>(v); });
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
        [this](const std::string& o, const std::string& v) { corrections_.push_back(ParseCorrection(o, v)); },
        Number());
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

  EngineOutcome Run(Document& document, int, const Progress& progress,
                    Document::SourcePixels pixels) override {
    MaskQuestionAnswer answer(acceptMany_);
    // Without corrections only the result and the mask are read after the run.
    const auto after = corrections_.empty() ? Document::Afterwards::ResultOnly : Document::Afterwards::ReRuns;
    // A mask refused after a question says the question.
    auto declined = [&answer] {
      return answer.question.empty() ? "the mask was not applied" : answer.question;
    };
    EngineOutcome outcome;
    if (maskIn_.empty()) {
      outcome = document.RunMethod2(params_, progress, pixels, after);
    } else {
      document.LoadMask(maskIn_);
      outcome = document.ApplyMask(params_, progress, answer, pixels, after);
      if (outcome == RunOutcome::Refused && outcome.reason.empty()) outcome.reason = declined();
    }
    if (outcome != RunOutcome::Done || corrections_.empty()) return outcome;

    RegionSession& session = document.Method2Session();
    RegionPanel panel(session, answer);
    if (!panel.Open()) return {RunOutcome::Refused, declined()};
    // Every number is checked before the first correction takes its time.
    for (const RegionCorrection& c : corrections_) CheckRegionNumber(session, c.Region);
    for (const RegionCorrection& c : corrections_) {
      if (session.Bar.Stopped()) break;
      ApplyRegionCorrection(panel, session, c);
    }
    return {document.TakeMethod2Result(document.Tag())};
  }

  void WriteExtras(Document& document) override {
    if (!maskOut_.empty()) document.SaveMask(maskOut_);
  }

 private:
  RegionalParams params_;
  std::vector<RegionCorrection> corrections_;
  std::string maskIn_, maskOut_;
  TIEBitmap maskFile_;  // the mask to write once the result is saved
  bool acceptMany_ = false;
};

}  // namespace

std::unique_ptr<EnhancementMethod> MakeRegionalMappingMethod() {
  return std::make_unique<RegionalMappingMethod>();
}

}  // namespace velmora::cli
