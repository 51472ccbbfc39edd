#pragma once
// Batch processing: every readable image of a source folder enhanced with method
// 1, method 2 or both, each result written into a target folder as
// target + base name + method suffix + "." + target format.
//
// The loop is free of any window. Opening, running and saving go through a
// BatchImageProcessor (the window's session, or FileBatchProcessor working on
// files alone); the status strip, the busy flag and the stop key through a
// BatchObserver; questions through UserInteraction. Errors do not stop the batch:
// they are collected, one line per failure, in file order.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "imaging/image_io.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/message_box.h"
#include "support/progress.h"
#include "support/resource_strings.h"
#include "workflow/document.h"
#include "workflow/settings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsSelectBatchMethod, "please select a method for batch processing.");
VELMORA_RESOURCE_STRING(rsInvalidSourcePath, "653 invalid source path: ");
VELMORA_RESOURCE_STRING(rsInvalidTargetPath, "invalid target path,");
VELMORA_RESOURCE_STRING(rsSelectValidDirectory, "please select a valid directory first.");
VELMORA_RESOURCE_STRING(rsEarlierResults,
                        "there seem to be already Velmora enhanced images in the source path, i.e.:");
VELMORA_RESOURCE_STRING(rsReprocessThem, "do you want to reprocess them?");
VELMORA_RESOURCE_STRING(rsProcessingFile, "processing file: ");
VELMORA_RESOURCE_STRING(rsBatchMethod1, ", method1 ");
VELMORA_RESOURCE_STRING(rsBatchMethod2, ", method2 ");
VELMORA_RESOURCE_STRING(rsBatchOf, " of ");
VELMORA_RESOURCE_STRING(rsEscToAbort, ", - esc to abort");
VELMORA_RESOURCE_STRING(rsUnableToOpenImagefile, "unable to open imagefile.");
VELMORA_RESOURCE_STRING(rsBatchAborted, "batch processing aborted. ");
VELMORA_RESOURCE_STRING(rsBatchDone, "done: ");
VELMORA_RESOURCE_STRING(rsBatchDoneFiles, " files, ");
VELMORA_RESOURCE_STRING(rsBatchDoneErrors, " errors");
VELMORA_RESOURCE_STRING(rsBatchDoneReplaced, " earlier results replaced");
VELMORA_RESOURCE_STRING(rsLastErrorPrefix, "last error:");
VELMORA_RESOURCE_STRING(rsSomeErrorsOccurred, "some errors occurred processing the images!");
VELMORA_RESOURCE_STRING(rsNoImagesInSourcePath, "no images in source path");
VELMORA_RESOURCE_STRING(rsNoImagesError, "647 no images in source path");
VELMORA_RESOURCE_STRING(rsSaveProcessedIn, "do you want to save the processed images in:");
VELMORA_RESOURCE_STRING(rsMethodNotAvailable, "this method is not available: method ");
VELMORA_RESOURCE_STRING(rsEmptySuffixInSourceFolder,
                        "an empty suffix is not allowed when the results go into the source folder: "
                        "they would replace the images.");
VELMORA_RESOURCE_STRING(rsWouldReplaceSource, "result not written, it would replace the source image ");
VELMORA_RESOURCE_STRING(rsBatchFolderGone, "the folder is gone, the batch stopped: ");
VELMORA_RESOURCE_STRING(rsResultIsReadOnly, " is read-only: not replaced");
VELMORA_RESOURCE_STRING(rsResultWrittenAs, ": written as ");
VELMORA_RESOURCE_STRING(rsBatchDoneRenamed, " results written under another name");

// The result formats a batch offers: jpg, tiff and bmp first, then every other
// format a result can be written in.
std::vector<std::string> BatchFormatChoices();

struct BatchRequest {
  std::string source;  // folders as the user gave them
  std::string target;
  bool method1 = true;
  bool method2 = false;
  BatchOptions options;  // suffixes, target format, JPEG quality
};

struct BatchPlan {
  std::string source;              // with a final delimiter
  std::string target;              // with a final delimiter; exists
  std::vector<std::string> files;  // every file directly in the source folder, full paths, byte order
  bool cancelled = false;          // "cancel" to the reprocess question: nothing to do
  // Every readable file of the source folder as found at the start, questions
  // aside: no result may replace one of them (links resolved) unless it is an
  // earlier result of the same method, suffix and format.
  std::vector<std::pair<FileIdentity, std::string>> sources;
  // The results of each file, by method ([0] method 1, [1] method 2), all different:
  // a result whose name an earlier one of the list has (photo.jpg and photo.png both
  // make photo_1.jpg) takes the first free numbered name (photo_1_2.jpg, ...), free
  // meaning that this run writes nothing else there and nothing is there but an
  // earlier result of the same method that is not a source. Empty for files that
  // are not processed.
  std::vector<std::array<std::string, 2>> results;
};

// Checks the request, creates the target folder, lists the source folder and,
// when source and target are the same folder and it holds earlier results, asks
// whether to reprocess them ("no" leaves them out, "cancel" ends the batch).
// Throws: no method chosen, a suffix or format that names a folder, an empty suffix
// when source and target are the same folder, a missing source folder (653), a
// target that cannot be created, an unreadable folder.
BatchPlan PrepareBatch(const BatchRequest& request, UserInteraction& ui);

// The source image that writing `result` would replace: a readable source file of
// the plan reached by that name, unless that file is itself an earlier result of
// `method` with this suffix and format (its name and its software text say so).
// Empty when the result may be written.
std::string ReplacedSource(const BatchPlan& plan, const std::string& result, int method,
                           const std::string& suffix, const std::string& format);

// The files of the plan that are not independent of each other: files with the same
// base name write the same results, and a result may replace another file of the
// list. Each group, in list order, must be processed by one worker in that order;
// different groups can run in parallel with the same outcome as one after another.
std::vector<std::vector<std::size_t>> BatchFileGroups(const BatchRequest& request, const BatchPlan& plan);

class BatchImageProcessor {
 public:
  virtual ~BatchImageProcessor() = default;
  // Makes the file the current original; false when it cannot be read (the
  // previous original stays).
  virtual bool Open(const std::string& path) = 0;
  // Why the last Open failed, as the file layer says it; may be empty.
  virtual std::string OpenFailure() const { return {}; }
  // The enhancement run in batch mode with method 1 or 2: a refused run gives
  // its reason in the outcome; anything else throws.
  virtual EngineOutcome Run(int method, const Progress& progress) = 0;
  // Writes the current result; an existing file is replaced. A stop asked for
  // through the progress report ends it with StoppedException, nothing written.
  // Returns a warning for the user (what of the metadata the result goes
  // without), else empty.
  virtual std::string Save(const std::string& path, const Progress& progress) = 0;
};

// The window's side of a batch. With more than one job every call may come from
// any worker thread.
class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  virtual void Status(const std::string& text) {}  // the batch status line
  // "last error:" + the start of the last exception's message + "..."; also
  // "no images in source path".
  virtual void ErrorSummary(const std::string& text) {}
  virtual void ErrorsAvailable() {}  // the errors button may be enabled
  virtual void SetBusy(bool busy) {}
  // The engines' progress report; true asks them to stop.
  virtual bool Report(const std::string& caption, double fraction) { return Aborted(); }
  // Whether the user asked to stop (the flag stays set for the rest of the batch).
  virtual bool Aborted() { return false; }
  // After a batch with errors: the error list to show.
  virtual void ShowErrors(const std::vector<std::string>& errors) {}
};

struct BatchReport {
  std::size_t total = 0;      // every file of the source folder, skipped ones too
  std::size_t processed = 0;  // files with a readable extension that were started
  std::vector<std::string> errors;
  std::vector<std::string> written;  // result files, in file order
  std::size_t replaced = 0;          // of them, files that were there before
  // Results written under a numbered name: name + ": written as " + result name.
  std::vector<std::string> renamed;
  // What was said of a file that was processed all the same: a fitted cell width
  // (name + ": " + note), metadata a result could not hold ("[name]: " + warning).
  std::vector<std::string> notes;
  bool aborted = false;
  bool cancelled = false;
};

using BatchProcessorFactory = std::function<std::unique_ptr<BatchImageProcessor>()>;

// The whole batch: checks, the loop and the final report. With jobs > 1 the file
// groups are spread over that many threads, each with a processor of its own; the
// results are the same as with one. When a file fails because the source or target
// folder has gone, a line "the folder is gone, the batch stopped: " + folder + the
// system's reason follows that file's line and no further file is started. Raises the errors of PrepareBatch
// and, when no file could be processed, "647 no images in source path". When errors occurred, beeps and says
// so through `ui` and hands the list to ShowErrors.
BatchReport RunBatch(const BatchRequest& request, const BatchProcessorFactory& makeProcessor,
                     BatchObserver& observer, UserInteraction& ui, unsigned jobs = 1);

// "processing file: " + name + " " + method text + " (# " + number + " of " +
// total + ")" + ", - esc to abort"; method 0 for none.
std::string BatchStatusText(const std::string& name, int method, std::size_t number, std::size_t total);
// The status line after a batch: "done: N files, E errors", when results were
// there before ", R earlier results replaced", and when results took numbered
// names ", K results written under another name".
std::string BatchDoneText(const BatchReport& report);

// The user chose a batch source folder: it becomes srcePath; with the subfolder
// option on (or the target being the program folder) the subfolder inside it is
// offered as the target ("yes" takes it); a missing target folder is created.
void ChooseSourceFolder(SessionSettings& settings, const std::string& chosen,
                        const std::string& programFolder, UserInteraction& ui);

// A method run on the document's original; a refused run gives its reason.
using BatchMethodRun = std::function<EngineOutcome(Document& document, const Progress& progress)>;

struct FileBatchMethods {
  BatchMethodRun method1, method2;  // an empty one is reported as not available
  SaveResultOptions save;           // JPEG quality and version text of the results
  // What a file's run needs per pixel besides the decoded picture (RunBytesPerPixel);
  // reserved from the memory limit while the file is processed.
  std::uint64_t runBytesPerPixel = 0;
};

// A processor that works on files alone: the document reads the image, the
// method runs on it, the document writes the result with the source's
// parameters and a software text ending in the run's tag.
class FileBatchProcessor : public BatchImageProcessor {
 public:
  explicit FileBatchProcessor(FileBatchMethods methods) : methods_(std::move(methods)) {}
  bool Open(const std::string& path) override;
  EngineOutcome Run(int method, const Progress& progress) override;
  std::string Save(const std::string& path, const Progress& progress) override;
  // Why the last Open failed.
  const std::string& OpenError() const { return openError_; }
  std::string OpenFailure() const override { return openError_; }

 private:
  FileBatchMethods methods_;
  std::unique_ptr<ImageMemoryRun> memory_;  // the current file's share of the memory limit
  Document document_;
  std::string openError_;
};

}  // namespace velmora
