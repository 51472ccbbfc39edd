#pragma once
// The open photograph and what the runs made of it, free of any window. The
// window, velmora-cli and the batch all go through it: open a file, run method 1
// or 2, keep the result and its parameter tag, load and save masks, save the
// result with the source's metadata. Observers hear about every change so that
// views follow without being re-synced by hand.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "imaging/image_io.h"
#include "support/message_box.h"
#include "support/progress.h"
#include "support/resource_strings.h"
#include "workflow/enhance_method1.h"
#include "workflow/region_session.h"
#include "workflow/regional_run.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsResultImageNotFound, "result image not found.");
VELMORA_RESOURCE_STRING(rsResultIsSource, "the result would replace the original photograph: ");
VELMORA_RESOURCE_STRING(rsUnknownResultFormat,
                        "unknown file format for a result (use jpg, png, tif or bmp): ");

// The JPEG quality a result gets when nothing else is known.
inline constexpr int kDefaultJpegQuality = 70;

// How a result is written.
struct SaveResultOptions {
  std::optional<int> jpegQuality;          // chosen for this save (command line)
  std::optional<int> settingsJpegQuality;  // the user's settings ("JpgQuality"), when they have one
  std::string version;                     // version text of the software text; empty: this program's
};

// The JPEG quality of a result: the quality chosen for the save, else the
// settings', else the source's own (a JPEG source keeps its quality), else 70.
int ResultJpegQuality(const SaveResultOptions& options, const ImageParams& source);

// What a result written from `source` carries: its metadata, the JPEG quality
// of ResultJpegQuality and, with a tag, a software text ending in it.
ImageParams ResultParams(const ImageParams& source, const SaveResultOptions& options, const std::string& tag);

// Throws Exception("unknown file format ...") when SaveResultFile cannot write that name.
void CheckResultFormat(const std::string& path);

class DocumentObserver {
 public:
  virtual ~DocumentObserver() = default;
  virtual void SourceChanged() {}  // a new original (the result and the regions are gone)
  virtual void ResultChanged() {}  // a run finished or the result was cleared
  virtual void MaskChanged() {}    // the method-2 mask was stored or replaced
};

class Document {
 public:
  // ---- the original -----------------------------------------------------------
  // Loads a file; on failure the previous original stays and the error passes on.
  void Open(const std::string& path, const Progress& progress = {});
  // An original that did not come from a file as it is (pasted, the sample).
  void SetSource(TIEBitmap image, ImageParams params, std::string path = {});
  bool HasSource() const { return !source_->Empty(); }
  const TIEBitmap& Source() const { return *source_; }
  // The original for a view that shows it without a copy. The document never
  // writes into a bitmap it has handed out: a new original replaces it.
  std::shared_ptr<const TIEBitmap> SharedSource() const { return source_; }
  const ImageParams& SourceParams() const { return params_; }
  const std::string& SourcePath() const { return path_; }
  // Frees the original's pixels (its parameters stay for saving): the command
  // line needs the memory while it writes.
  void ReleaseSourcePixels() { source_ = Empty(); }

  // ---- runs -----------------------------------------------------------------------
  // Method 1. With ui a grid failure is also shown to the user. A done run
  // whose cell width was fitted to the photo says so in its reason. HandOver gives
  // the original's pixels to the run, which frees them as soon as it can (the
  // command line: one picture less in memory); the document keeps the
  // original's parameters and path for saving, but no pixels.
  enum class SourcePixels { Keep, HandOver };
  EngineOutcome RunMethod1(const Method1Params& params, const Progress& progress, UserInteraction* ui,
                           SourcePixels pixels = SourcePixels::Keep);
  // Method 2 with a fresh segmentation. HandOver frees the original's pixels
  // once the method-2 session holds its own copy. ResultOnly: nothing but the
  // result and the mask is read after the run (no re-run, no region panel), so
  // the session's work is freed as the run ends and the next use of the
  // session starts it anew from the original.
  enum class Afterwards { ReRuns, ResultOnly };
  EngineOutcome RunMethod2(const RegionalParams& params, const Progress& progress,
                           SourcePixels pixels = SourcePixels::Keep, Afterwards after = Afterwards::ReRuns);
  // Method 2 on the stored mask ("apply mask"); ui answers the many-colours
  // question. Raises the 313 / 314 texts.
  EngineOutcome ApplyMask(const RegionalParams& params, const Progress& progress, UserInteraction& ui,
                          SourcePixels pixels = SourcePixels::Keep, Afterwards after = Afterwards::ReRuns);
  // The method-2 session (regions, mask, distance map) for the re-runs and the
  // region panel; it holds the current original.
  RegionSession& Method2Session();
  // The region mask, if there is one, without preparing the method-2 session
  // (which would copy the original twice).
  const TMBitmap* Mask() const;
  // The mask for a view that shows it without a copy; null without one.
  std::shared_ptr<const TMBitmap> SharedMask() const;
  void RemoveMask();

  // The result of the last run that finished. A stopped or refused run leaves
  // the previous result, its tag, the mask and the method-2 session as they were.
  bool HasResult() const { return !result_->Empty(); }
  const TIEBitmap& Result() const { return *result_; }
  // The result for a view, as SharedSource.
  std::shared_ptr<const TIEBitmap> SharedResult() const { return result_; }
  // "(M1|5|100|24RGB)", "(M2|140|2)": the parameters of the run that made the result.
  const std::string& Tag() const { return tag_; }
  void ClearResult();
  // After a method-2 re-run on the session: its result becomes the document's,
  // unless the re-run was stopped (Stopped, and nothing changes).
  RunOutcome TakeMethod2Result(const std::string& tag);
  // The live re-run after a method-2 parameter moved (a fresh start when the
  // session cannot carry a partial one); the result is tagged with `tag`.
  EngineOutcome ReapplyMethod2(RegionalControl changed, const RegionalParams& params,
                               const Progress& progress, const std::string& tag);

  // ---- masks ----------------------------------------------------------------------
  // Reads a mask image (24-bit, one colour per region) and stores it as the
  // session's "mask"; with an original, a mask of another size is refused (314).
  void LoadMask(const std::string& path);
  // LoadMask's check and conversion for a 24-bit picture that did not come from a file.
  void SetMaskPicture(const TIEBitmap& picture);
  // A mask that did not come from a file (pasted).
  void SetMask(const TMBitmap& mask);
  // Writes the stored mask; raises "313 no mask available." without one.
  void SaveMask(const std::string& path);

  // ---- saving -----------------------------------------------------------------------
  // Writes the result by extension with the original's metadata, the JPEG quality
  // of ResultJpegQuality and a software text ending in the tag. Raises "result
  // image not found." without a result; refuses to write over the original. A
  // stop asked for through the progress report raises StoppedException and
  // leaves the target as it was. Returns SaveImageFile's warning: empty, or
  // what of the metadata was left out.
  std::string SaveResult(const std::string& path, const SaveResultOptions& options,
                         const Progress& progress = {}) const;

  // ---- observers ----------------------------------------------------------------------
  void AddObserver(DocumentObserver* observer);
  void RemoveObserver(DocumentObserver* observer);

 private:
  template <typename Call>
  void Notify(Call call) {
    for (DocumentObserver* o : observers_) call(*o);
  }
  RegionSession& SessionFor(Afterwards after);
  EngineOutcome RunOnSession(const RegionalParams& params, const Progress& progress, SourcePixels pixels,
                             Afterwards after, const std::function<RunOutcome(RegionSession&)>& run);
  EngineOutcome FinishMethod2(RunOutcome outcome, const RegionalParams& params);
  // Runs on the session; unless the run is done, the session is put back as it was.
  RunOutcome RunOrRestore(bool start, const std::function<RunOutcome()>& run);

  // Shared with views that show them; replaced, never written, once handed out.
  static std::shared_ptr<TIEBitmap> Empty();
  static std::shared_ptr<TIEBitmap> Shared(TIEBitmap image);

  std::shared_ptr<TIEBitmap> source_ = Empty();
  ImageParams params_;
  std::string path_;
  std::shared_ptr<TIEBitmap> result_ = Empty();
  std::string tag_;
  RegionSession session_;
  bool sessionCurrent_ = false;  // the session holds the current original
  std::vector<DocumentObserver*> observers_;
};

}  // namespace velmora
