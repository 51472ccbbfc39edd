#include "workflow/regional_edits.h"

#include <string>

#include "support/message_box.h"

namespace velmora {
namespace {

// Answers the mask question as decided beforehand and keeps the question.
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

}  // namespace

EngineOutcome RunRegionalEdits(Document& document, const RegionalEdits& edits, const Progress& progress,
                               Document::SourcePixels pixels) {
  MaskQuestionAnswer answer(edits.acceptManyColours);
  // Without corrections only the result and the mask are read after the run.
  const auto after =
      edits.corrections.empty() ? Document::Afterwards::ResultOnly : Document::Afterwards::ReRuns;
  // A mask refused after a question says the question.
  auto declined = [&answer] {
    return answer.question.empty() ? "the mask was not applied" : answer.question;
  };
  EngineOutcome outcome;
  if (!edits.useStoredMask) {
    outcome = document.RunMethod2(edits.params, progress, pixels, after);
  } else {
    outcome = document.ApplyMask(edits.params, progress, answer, pixels, after);
    if (outcome == RunOutcome::Refused && outcome.reason.empty()) outcome.reason = declined();
  }
  if (outcome != RunOutcome::Done || edits.corrections.empty()) return outcome;

  RegionSession& session = document.Method2Session();
  RegionPanel panel(session, answer);
  if (!panel.Open()) return {RunOutcome::Refused, declined()};
  // Every number is checked before the first correction takes its time.
  for (const RegionCorrection& c : edits.corrections) CheckRegionNumber(session, c.Region);
  for (const RegionCorrection& c : edits.corrections) {
    if (session.Bar.Stopped()) break;
    ApplyRegionCorrection(panel, session, c);
  }
  return {document.TakeMethod2Result(document.Tag())};
}

}  // namespace velmora
