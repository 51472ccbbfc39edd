/*
 * Holds one photograph being worked on: the decoded source with its params and path, the latest
 * result with a tag naming the run that made it, a RegionSession for method 2, and observers who
 * are told of each change. Source and result sit behind shared pointers, so viewers can keep them
 * while a run replaces them, and the shared Empty picture stands for none. Method 1 works on the
 * source directly. Method 2 works on the session, which SessionFor rebuilds from the source
 * whenever sessionCurrent_ is false, while RunOrRestore puts the session's state aside so that a
 * failed or stopped run can be undone. Saving derives the JPEG quality and software text through
 * ResultParams.
 */
#include "workflow/document.h"

#include <algorithm>

#include "image/conversions.h"
#include "image/pixel_memory.h"
#include "imaging/software_text.h"
#include "support/exception.h"
#include "support/files.h"
#include "workflow/result_naming.h"

namespace velmora {

ImageParams ResultParams(const ImageParams& source, const SaveResultOptions& options,
                         const std::string& tag) {
  // Every param except quality and software text is copied from the source.
  ImageParams params = source;
  params.jpegQuality = ResultJpegQuality(options, source);
  // Without a tag there is no run to name: the source's own text stays.
  if (!tag.empty())
    params.software = options.version.empty() ? SoftwareText(source.software, tag)
                                              : SoftwareText(source.software, options.version, tag);
  return params;
}

int ResultJpegQuality(const SaveResultOptions& options, const ImageParams& source) {
  // The first quality given wins: an explicit option, then the settings, then the source's own,
  // then the default. For example, no option, settings 85 and a source of 95 give 85. The clamp
  // turns an out-of-range option such as 0 or 120 into 1 or 100.
  int q = kDefaultJpegQuality;
  if (options.jpegQuality)
    q = *options.jpegQuality;
  else if (options.settingsJpegQuality)
    q = *options.settingsJpegQuality;
  else if (source.jpegQuality > 0)
    q = source.jpegQuality;
  return std::clamp(q, 1, 100);
}

void CheckResultFormat(const std::string& path) {
  if (!IsWritableExtension(path)) throw Exception(Res(rsUnknownResultFormat) + path);
}

std::shared_ptr<TIEBitmap> Document::Empty() {
  // Always shared, so never handed over to a run.
  static const auto empty = std::make_shared<TIEBitmap>();
  return empty;
}

std::shared_ptr<TIEBitmap> Document::Shared(TIEBitmap image) {
  return std::make_shared<TIEBitmap>(std::move(image));
}

void Document::Open(const std::string& path, const Progress& progress) {
  TIEBitmap image;
  ImageParams params;
  LoadImageFile(path, image, params, progress);
  SetSource(std::move(image), std::move(params), path);
}

void Document::SetSource(TIEBitmap image, ImageParams params, std::string path) {
  source_ = Shared(std::move(image));
  params_ = std::move(params);
  path_ = std::move(path);
  // The old result belonged to the old source. Because sessionCurrent_ becomes false, the next
  // method-2 call rebuilds the session from this source.
  result_ = Empty();
  tag_.clear();
  sessionCurrent_ = false;
  // The mask, its regions and the named images belong to the original that is gone.
  session_.ClearNamedImages();
  session_.ClearRegions();
  session_.FreeDistanceMap();
  session_.MaskChanged = false;
  Notify([](DocumentObserver& o) { o.SourceChanged(); });
}

namespace {

// Gives the run's scratch pictures back to the system when a run ends.
struct ReleaseKeptAtEnd {
  ~ReleaseKeptAtEnd() { ReleaseKeptPixelMemory(); }
};

}  // namespace

EngineOutcome Document::RunMethod1(const Method1Params& params, const Progress& progress, UserInteraction* ui,
                                   SourcePixels pixels) {
  // Declared first so that it is destroyed last, after the run's own pictures such as mapped are
  // gone.
  const ReleaseKeptAtEnd release;
  if (!HasSource()) throw Exception(Res(rsRegionalNoSource));
  const int width = source_->Width(), height = source_->Height();
  Method1Params used = params;
  // Only the copy gets the fitted width; params keeps the asked one so the reason below can name
  // both.
  used.cellWidth = Method1CellWidthFor(params, width, height);
  TIEBitmap mapped;
  EngineOutcome outcome;
  // use_count 1 means no viewer holds the source. The static Empty picture never reaches that
  // count, because its static copy always holds a reference.
  if (pixels == SourcePixels::HandOver && source_.use_count() == 1) {
    // Nobody else shows the original: its pixels move into the run.
    sessionCurrent_ = false;
    TIEBitmap handed = std::move(*source_);
    source_ = Empty();
    outcome = EnhanceMethod1(std::move(handed), mapped, used, progress, ui);
  } else {
    // Handing over drops the source from the document, so the session built from it is marked
    // stale too.
    if (pixels == SourcePixels::HandOver) sessionCurrent_ = false;
    // This local pointer keeps a shared source's pixels alive through the run even after source_
    // is emptied.
    const std::shared_ptr<const TIEBitmap> source = source_;
    if (pixels == SourcePixels::HandOver) source_ = Empty();
    outcome = EnhanceMethod1(*source, mapped, used, progress, ui);
  }
  // A stopped run's picture is only partly mapped: the previous result stays.
  if (outcome != RunOutcome::Done) return outcome;
  result_ = Shared(std::move(mapped));
  // The tag records the fitted width, not the asked one.
  tag_ = Method1Tag(used.contrastLimit, used.cellWidth, used.process48Bit);
  // When the width was fitted, the outcome stays Done and carries a reason that names the asked
  // width, the picture's width x height and the width used.
  if (used.cellWidth != params.cellWidth)
    outcome.reason = Res(rsCellWidthFitted1) + std::to_string(params.cellWidth) + Res(rsCellWidthFitted2) +
                     std::to_string(width) + " x " + std::to_string(height) + Res(rsCellWidthFitted3) +
                     std::to_string(used.cellWidth);
  Notify([](DocumentObserver& o) { o.ResultChanged(); });
  return outcome;
}

// Method 2 asks for a session that keeps its unchanged copy for later re-runs.
RegionSession& Document::Method2Session() { return SessionFor(Afterwards::ReRuns); }

void Document::RemoveMask() {
  // The regions were derived from the mask, so they go with it.
  session_.RemoveNamedImage(kMaskImageName);
  session_.ClearRegions();
}

const TMBitmap* Document::Mask() const {
  const TMBitmap* mask = session_.NamedImage(kMaskImageName);
  // A stored but empty mask counts as none.
  return mask && !mask->Empty() ? mask : nullptr;
}

std::shared_ptr<const TMBitmap> Document::SharedMask() const {
  return Mask() ? session_.SharedNamedImage(kMaskImageName) : nullptr;
}

RegionSession& Document::SessionFor(Afterwards after) {
  const bool unchangedCopy = after == Afterwards::ReRuns;
  if (!sessionCurrent_) {
    TMBitmap picture;
    // Without a source, the session gets an empty picture.
    if (HasSource()) IEBitmapToMBitmap(*source_, picture);
    // A loaded mask stays: it may have been read before the original.
    session_.SetSource(std::move(picture), unchangedCopy);
    sessionCurrent_ = true;
  } else if (!unchangedCopy) {
    // A one-off run has no use for the unchanged copy kept for re-runs, so it is dropped.
    session_.DropUnchangedCopy();
  }
  return session_;
}

RunOutcome Document::RunOrRestore(bool start, const std::function<RunOutcome()>& run) {
  // The session's state is set aside before the run so that it can be put back.
  RegionSession::Kept kept = session_.PutAside(start);
  RunOutcome outcome = RunOutcome::Refused;
  try {
    outcome = run();
  } catch (...) {
    // On an exception the session returns to its earlier state before the exception goes on.
    session_.Restore(std::move(kept));
    throw;
  }
  if (outcome != RunOutcome::Done) {
    std::string status = std::move(session_.Status);  // says that the run was stopped
    session_.Restore(std::move(kept));
    // A stopped run keeps its status text while everything else is restored; a refusal gets the
    // old status back as well.
    if (outcome == RunOutcome::Stopped) session_.Status = std::move(status);
  }
  return outcome;
}

EngineOutcome Document::FinishMethod2(RunOutcome outcome, const RegionalParams& params) {
  if (outcome != RunOutcome::Done) return {outcome};
  const TMBitmap* mapped = session_.NamedImage(kResultImageName);
  // A run that reports Done but left no result image is reported as refused.
  if (!mapped || mapped->Empty()) return {RunOutcome::Refused, Res(rsResultImageNotFound)};
  TIEBitmap result;
  MBitmapToIEBitmap(*mapped, result);
  result_ = Shared(std::move(result));
  tag_ = Method2Tag(params.Distance, params.Regions);
  Notify([](DocumentObserver& o) {
    o.MaskChanged();
    o.ResultChanged();
  });
  return {outcome};
}

EngineOutcome Document::RunOnSession(const RegionalParams& params, const Progress& progress,
                                     SourcePixels pixels, Afterwards after,
                                     const std::function<RunOutcome(RegionSession&)>& run) {
  const ReleaseKeptAtEnd release;
  if (!HasSource()) throw Exception(Res(rsRegionalNoSource));
  // The session must be built before HandOver empties source_, because SessionFor reads the
  // source's pixels.
  RegionSession& s = SessionFor(after);
  if (pixels == SourcePixels::HandOver) source_ = Empty();
  // Re-runs keep the session's work for later parameter changes, and RunOrRestore undoes a run
  // that fails.
  if (after == Afterwards::ReRuns) {
    return FinishMethod2(RunOrRestore(true,
                                      [&] {
                                        s.Params = params;
                                        s.SetProgress(progress);
                                        return run(s);
                                      }),
                         params);
  }
  s.Params = params;
  s.SetProgress(progress);

  // However the run ends, the session no longer holds the original's work.
  struct Restore {
    Document& d;
    // Runs on every exit, including an exception thrown by run, so the one-off work never lingers
    // in the session.
    ~Restore() {
      d.session_.KeepWork = true;
      d.session_.FreeWork();
      d.session_.RemoveNamedImage(kResultImageName);
      d.sessionCurrent_ = false;
    }
  } restore{*this};
  s.KeepWork = false;
  return FinishMethod2(run(s), params);
}

EngineOutcome Document::RunMethod2(const RegionalParams& params, const Progress& progress,
                                   SourcePixels pixels, Afterwards after) {
  return RunOnSession(params, progress, pixels, after,
                      [](RegionSession& s) { return StartRegionalMapping(s); });
}

EngineOutcome Document::ApplyMask(const RegionalParams& params, const Progress& progress, UserInteraction& ui,
                                  SourcePixels pixels, Afterwards after) {
  return RunOnSession(params, progress, pixels, after,
                      [&ui](RegionSession& s) { return velmora::ApplyMask(s, ui); });
}

RunOutcome Document::TakeMethod2Result(const std::string& tag) {
  // A stopped bar means the reapplied picture is incomplete, so the current result stays.
  if (session_.Bar.Stopped()) return RunOutcome::Stopped;
  const TMBitmap& shown = session_.ResultPicture;
  if (shown.Empty()) return HasResult() ? RunOutcome::Done : RunOutcome::Refused;  // nothing new
  TIEBitmap result;
  MBitmapToIEBitmap(shown, result);
  result_ = Shared(std::move(result));
  tag_ = tag;
  Notify([](DocumentObserver& o) { o.ResultChanged(); });
  return RunOutcome::Done;
}

EngineOutcome Document::ReapplyMethod2(RegionalControl changed, const RegionalParams& params,
                                       const Progress& progress, const std::string& tag) {
  const ReleaseKeptAtEnd release;
  if (!HasSource()) throw Exception(Res(rsRegionalNoSource));
  RegionSession& s = Method2Session();
  // ReapplyNeedsStart decides whether this change restarts the mapping. That choice also sets how
  // RunOrRestore puts the session aside and whether observers hear of a mask change.
  const bool start = ReapplyNeedsStart(s, changed);
  const RunOutcome outcome = RunOrRestore(start, [&] {
    s.Params = params;
    s.SetProgress(progress);
    ReapplyParameter(s, changed);
    // ReapplyParameter gives no outcome of its own, so the bar tells whether it was stopped.
    return s.Bar.Stopped() ? RunOutcome::Stopped : RunOutcome::Done;
  });
  if (outcome != RunOutcome::Done) return {outcome};
  if (start) Notify([](DocumentObserver& o) { o.MaskChanged(); });
  return {TakeMethod2Result(tag)};
}

void Document::ClearResult() {
  result_ = Empty();
  tag_.clear();
  Notify([](DocumentObserver& o) { o.ResultChanged(); });
}

void Document::LoadMask(const std::string& path) {
  TIEBitmap file;
  ImageParams ignored;
  LoadImageFile(path, file, ignored);
  SetMaskPicture(file);
}

// Without a source, a picture of any size is accepted.
void Document::SetMaskPicture(const TIEBitmap& picture) {
  // Refused now, not at "apply mask" much later.
  if (HasSource() && (picture.Width() != source_->Width() || picture.Height() != source_->Height()))
    throw Exception(
        MaskDimensionsText(picture.Width(), picture.Height(), source_->Width(), source_->Height()));
  TMBitmap mask;
  IEBitmapToMBitmap(picture, mask);
  SetMask(mask);
}

void Document::SetMask(const TMBitmap& mask) {
  // Method2Session makes sure the session is built first. The old regions came from the previous
  // mask, so they are cleared.
  RegionSession& s = Method2Session();
  s.ClearRegions();
  s.StoreNamedImage(kMaskImageName, mask);
  Notify([](DocumentObserver& o) { o.MaskChanged(); });
}

void Document::SaveMask(const std::string& path) {
  // The stored mask outlives a change of original: no session rebuild for it.
  const TMBitmap* mask = session_.NamedImage(kMaskImageName);
  if (!mask || mask->Empty()) throw Exception(Res(rsNoMaskAvailable));
  CheckResultFormat(path);
  TIEBitmap file;
  MBitmapToIEBitmap(*mask, file);
  SaveImageFile(path, file, ImageParams{});
}

std::string Document::SaveResult(const std::string& path, const SaveResultOptions& options,
                                 const Progress& progress) const {
  if (result_->Empty()) throw KtException(Res(rsResultImageNotFound));
  CheckResultFormat(path);
  // Never over the photograph itself, under whatever name or link it is given.
  if (!path_.empty())
    if (const auto target = IdentityOf(path); target && target == IdentityOf(path_))
      throw Exception(Res(rsResultIsSource) + path);
  return SaveImageFile(path, *result_, ResultParams(params_, options, tag_), progress);
}

void Document::AddObserver(DocumentObserver* observer) {
  // Null pointers and observers already listed are ignored, so each observer is notified once per
  // change.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

// Removes every entry equal to the pointer; an unknown observer is no error.
void Document::RemoveObserver(DocumentObserver* observer) { std::erase(observers_, observer); }

}  // namespace velmora
