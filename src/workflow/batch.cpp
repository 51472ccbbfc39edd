/*
 * Runs a folder batch: PrepareBatch checks the request, lists the source folder and fixes every
 * result name up front, then RunBatch hands files (in groups from BatchFileGroups when several
 * jobs run) to worker threads. Each worker takes whole groups from a shared atomic counter and
 * runs a FileRun per file on its own processor. A FileRun opens the file, runs method 1 and/or 2
 * and saves each result, collecting every failure as a line instead of stopping. Outcomes are
 * merged under one mutex into per-file slots, so the final report lists errors, written files and
 * notes in file order whatever the number of workers.
 */
#include "workflow/batch.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "support/error.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/parallel.h"
#include "support/string_utils.h"
#include "workflow/result_naming.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// At most this many earlier results are named in the reprocess question; the rest are only counted
// by the question itself.
constexpr std::size_t kEarlierResultsListed = 6;
// How many bytes of the last exception's message the error summary shows before its "...".
constexpr std::size_t kLastErrorChars = 18;

// False also when either path does not exist, because fs::equivalent then sets `ec`.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(fs::path(a), fs::path(b), ec) && !ec;
}

// The first `count` bytes, never ending inside a UTF-8 character.
std::string Head(const std::string& text, std::size_t count) {
  // Example: "café" followed by "X" is the bytes c a f C3 A9 X; with count 4, text[4] is A9, a
  // continuation byte, so count drops to 3 and the result is "caf".
  if (text.size() <= count) return text;
  while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  return text.substr(0, count);
}

// " (" + why + ")" from a load error, without the file name the line starts with.
std::string Reason(const std::string& name, const std::string& loadError) {
  // An empty load error gives no bracket at all, so the caller's line just ends after the
  // open-failure text.
  if (loadError.empty()) return {};
  std::string why = loadError;
  const std::string lead = Res(rsUnableToLoadImage) + name + " (";
  // The lead is stripped only when the error is exactly the unable-to-load text + name + " (...)";
  // any other message is bracketed whole.
  if (why.starts_with(lead) && why.ends_with(")"))
    why = why.substr(lead.size(), why.size() - lead.size() - 1);
  return " (" + why + ")";
}

// What one file contributed to the batch; RunBatch fills one slot per file index and sums them in
// list order after all workers end.
struct FileOutcome {
  // True once the extension is readable; only these files count as processed.
  bool readable = false;
  bool aborted = false;
  std::vector<std::string> errors;
  std::string lastException;
  std::vector<std::string> written;
  std::size_t replaced = 0;
  std::vector<std::string> renamed;
  std::vector<std::string> notes;
};

// State every FileRun of a batch sees, whatever its worker thread.
struct SharedState {
  // Set by the first Step of the batch, so the hook warning is added to at most one file's errors.
  std::atomic<bool> hookWarningChecked{false};
};

// One file's pass through the processor; a fresh FileRun is built per file, and its references
// point into RunBatch's locals, which outlive it.
class FileRun {
 public:
  FileRun(const BatchRequest& request, const BatchPlan& plan, std::size_t index,
          BatchImageProcessor& processor, BatchObserver& observer, SharedState& shared)
      : request_(request),
        plan_(plan),
        index_(index),
        processor_(processor),
        observer_(observer),
        shared_(shared),
        name_(ExtractFileName(plan.files[index])) {}

  // Order is fixed: open, then method 1, then method 2; the processor keeps the opened original
  // between the two runs.
  FileOutcome Run() {
    // A file with an unreadable extension returns an empty outcome, so it adds nothing and is not
    // counted as processed.
    if (!IsReadableExtension(name_)) return out_;
    out_.readable = true;
    // Method 0 shows the file before it is opened, with no method text.
    Status(0);
    try {
      if (!processor_.Open(plan_.files[index_])) {
        out_.errors.push_back("[" + name_ + "]: " + Res(rsUnableToOpenImagefile) +
                              Reason(name_, processor_.OpenFailure()));
        return out_;
      }
      if (request_.method1) {
        Status(1);
        Attempt(1, request_.options.method1Ext);
      }
      // Method 2 is skipped when the user stopped during method 1.
      if (request_.method2 && !observer_.Aborted()) {
        Status(2);
        // The last method-2 run of the batch decides what the window shows afterwards.
        if (index_ + 1 == plan_.files.size()) observer_.SetBusy(false);
        Attempt(2, request_.options.method2Ext);
      }
    } catch (const std::exception& e) {
      out_.lastException = e.what();
      out_.errors.push_back("[" + name_ + "]: " + out_.lastException);
    } catch (...) {
      out_.errors.push_back("[" + name_ + "]: " + Res(rsUnableToOpenImagefile));
    }
    // Read after both methods so a stop during this file tells RunBatch to start no further file.
    out_.aborted = observer_.Aborted();
    return out_;
  }

 private:
  void Status(int method) {
    observer_.Status(BatchStatusText(name_, method, index_ + 1, plan_.files.size()));
  }

  // Each method's result is tried on its own: a result that cannot be written
  // is an error line of its own and does not cost the file its other result.
  void Attempt(int method, const std::string& suffix) {
    // Anything thrown by Step becomes this method's error line, so the other method still runs.
    try {
      Step(method, suffix);
    } catch (const std::exception& e) {
      out_.lastException = e.what();
      out_.errors.push_back("[" + name_ + "]: " + out_.lastException);
    }
  }

  void Step(int method, const std::string& suffix) {
    // Each run gives its own reason: a failed method 1 does not cost the file
    // its method-2 result.
    const Progress report = [this](const std::string& caption, double fraction) {
      return observer_.Report(caption, fraction);
    };
    const EngineOutcome outcome = processor_.Run(method, report);
    // exchange(true) returns the old value, so only the first Step across all workers looks at
    // HookWarning.
    if (!shared_.hookWarningChecked.exchange(true) && !HookWarning().empty())
      out_.errors.push_back(name_ + ": " + HookWarning());
    // A refused run writes nothing; its reason is an error line, while a non-refused reason
    // becomes a note.
    if (outcome == RunOutcome::Refused) {
      out_.errors.push_back(name_ + ": " + outcome.reason);
      return;
    }
    // Checked after the run so a result finished after a stop is not saved.
    if (observer_.Aborted()) {
      observer_.Status(Res(rsBatchAborted));
      return;
    }
    if (!outcome.reason.empty()) out_.notes.push_back(name_ + ": " + outcome.reason);
    // Index method - 1 matches the [0] method 1, [1] method 2 layout fixed by PlanResultNames.
    const std::string& result = plan_.results[index_][method - 1];
    // Checked at write time, not only at planning, because the file at that name may have changed
    // since the sources were listed.
    if (const std::string source =
            ReplacedSource(plan_, result, method, suffix, request_.options.targetFormat);
        !source.empty()) {
      out_.errors.push_back("[" + name_ + "]: " + Res(rsWouldReplaceSource) + ExtractFileName(source));
      return;
    }
    // Looked up before saving, since after Save the file always exists and could not be counted as
    // replaced.
    const bool replacing = FileExists(result);
    // Someone protected that file: a batch replaces earlier results, never a kept one.
    if (replacing && IsReadOnlyPath(result)) {
      out_.errors.push_back("[" + name_ + "]: " + ExtractFileName(result) + Res(rsResultIsReadOnly));
      return;
    }
    try {
      if (std::string warning = processor_.Save(result, report); !warning.empty())
        out_.notes.push_back("[" + name_ + "]: " + warning);
    } catch (const StoppedException&) {
      // Not the file's fault: the batch ends as at any other stop.
      observer_.Status(Res(rsBatchAborted));
      return;
    }
    // Recorded only after Save returned normally; a stop or exception leaves the file out of
    // written.
    out_.written.push_back(result);
    if (replacing) ++out_.replaced;
    // A planned name that differs from the natural one means PlanResultNames gave it a number.
    if (result != BatchResultName(plan_.target, name_, suffix, request_.options.targetFormat))
      out_.renamed.push_back(name_ + Res(rsResultWrittenAs) + ExtractFileName(result));
  }

  const BatchRequest& request_;
  const BatchPlan& plan_;
  std::size_t index_;
  BatchImageProcessor& processor_;
  BatchObserver& observer_;
  SharedState& shared_;
  std::string name_;
  FileOutcome out_;
};

// The line that ends the batch when its source or target folder has gone (deleted,
// renamed, unmounted): every later file would fail the same way.
std::string GoneFolder(const BatchPlan& plan) {
  // Source is checked before target, so when both are gone the source is the one named.
  for (const std::string& folder : {plan.source, plan.target}) {
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(folder), ec);
    if (ec || !fs::is_directory(st))
      return SystemErrorSuffix(Res(rsBatchFolderGone) + folder, ec ? ec.value() : ENOTDIR);
  }
  return {};
}

// Whether a numbered result name may be used: nothing is there, or an earlier
// result of this method that is not one of the sources.
bool FreeForNumberedResult(const BatchPlan& plan, const std::string& name, int method) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as something being there.
  if (fs::symlink_status(fs::path(name), ec).type() == fs::file_type::not_found) return true;
  // A name that reaches any source file, through links too, is never free.
  if (const auto id = IdentityOf(name))
    for (const auto& [sourceId, source] : plan.sources)
      if (sourceId == *id) return false;
  // Otherwise free only when the file's software text carries the application title and this
  // method's "(M1|" or "(M2|" tag.
  const std::string software = ImageSoftwareText(name);
  return software.find(ApplicationTitle() + " ") != std::string::npos &&
         software.find("(M" + std::to_string(method) + "|") != std::string::npos;
}

// Decided before any file is processed, so that any number of jobs writes the
// same files; the natural names go first, in file order, then the numbered ones.
std::vector<std::array<std::string, 2>> PlanResultNames(const BatchRequest& request, const BatchPlan& plan) {
  // One pair of names per file; unprocessed files and unchosen methods keep empty strings.
  std::vector<std::array<std::string, 2>> names(plan.files.size());
  std::set<std::string> taken;
  std::vector<std::pair<std::size_t, int>> collided;
  const auto natural = [&](std::size_t i, int method) {
    return BatchResultName(plan.target, ExtractFileName(plan.files[i]),
                           method == 1 ? request.options.method1Ext : request.options.method2Ext,
                           request.options.targetFormat);
  };
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    // Same test as FileRun::Run, so exactly the files that will be processed get names.
    if (!IsReadableExtension(plan.files[i])) continue;
    for (const int method : {1, 2}) {
      if (!(method == 1 ? request.method1 : request.method2)) continue;
      std::string name = natural(i, method);
      // The first file in list order to want a natural name gets it; later ones wait for the
      // numbered pass, so numbering never takes a natural name from a later file.
      if (taken.insert(name).second)
        names[i][method - 1] = std::move(name);
      else
        collided.emplace_back(i, method);
    }
  }
  for (const auto& [i, method] : collided) {
    const std::string own = natural(i, method);
    // Numbers start at 2 and rise until a name is neither planned in this run nor blocked on disk.
    for (int number = 2;; ++number) {
      std::string name = NumberedResultName(own, number);
      if (taken.count(name) != 0 || !FreeForNumberedResult(plan, name, method)) continue;
      taken.insert(name);
      names[i][method - 1] = std::move(name);
      break;
    }
  }
  return names;
}

// Sets the busy flag for the whole RunBatch and clears it on every exit, exceptions included.
struct BusyGuard {
  explicit BusyGuard(BatchObserver& o) : observer(o) { observer.SetBusy(true); }
  ~BusyGuard() { observer.SetBusy(false); }
  BatchObserver& observer;
};

// Union-find over file indices, used to merge files whose results depend on each other into one
// group.
struct DisjointSets {
  explicit DisjointSets(std::size_t n) : parent(n) {
    std::iota(parent.begin(), parent.end(), std::size_t{0});
  }
  std::size_t Find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void Join(std::size_t a, std::size_t b) {
    a = Find(a), b = Find(b);
    // The smaller index becomes the root, so a group's root is its first file and groups keyed by
    // root come out in list order.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<std::size_t> parent;
};

}  // namespace

std::vector<std::string> BatchFormatChoices() {
  // The three preferred formats come first; writable formats already in the list are not added
  // twice.
  std::vector<std::string> choices = {"jpg", "tiff", "bmp"};
  for (const std::string& format : WritableExtensions())
    if (std::find(choices.begin(), choices.end(), format) == choices.end()) choices.push_back(format);
  return choices;
}

std::string BatchDoneText(const BatchReport& report) {
  // Example: 5 processed, 1 error, 2 replaced, none renamed gives "done: 5 files, 1 errors, 2
  // earlier results replaced".
  std::string text = Res(rsBatchDone) + std::to_string(report.processed) + Res(rsBatchDoneFiles) +
                     std::to_string(report.errors.size()) + Res(rsBatchDoneErrors);
  if (report.replaced > 0) text += ", " + std::to_string(report.replaced) + Res(rsBatchDoneReplaced);
  if (!report.renamed.empty()) text += ", " + std::to_string(report.renamed.size()) + Res(rsBatchDoneRenamed);
  return text;
}

std::string BatchStatusText(const std::string& name, int method, std::size_t number, std::size_t total) {
  // Example: "a.jpg", method 1, 3 of 10 gives "processing file: a.jpg , method1  (# 3 of 10), -
  // esc to abort"; method 0 leaves out the method text.
  std::string text = Res(rsProcessingFile) + name + " ";
  if (method == 1) text += Res(rsBatchMethod1);
  if (method == 2) text += Res(rsBatchMethod2);
  text += " (# " + std::to_string(number) + Res(rsBatchOf) + std::to_string(total) + ")" + Res(rsEscToAbort);
  return text;
}

BatchPlan PrepareBatch(const BatchRequest& request, UserInteraction& ui) {
  // Checks that need no disk come before any folder is touched.
  if (!request.method1 && !request.method2) throw KtException(Res(rsSelectBatchMethod));
  if (request.method1) CheckNamePart(request.options.method1Ext);
  if (request.method2) CheckNamePart(request.options.method2Ext);
  CheckNamePart(request.options.targetFormat);

  BatchPlan plan;
  plan.source = AddTrailingDelimiter(request.source);
  plan.target = AddTrailingDelimiter(request.target);
  // The delimiter is added first, so an empty input stays empty and is rejected here.
  if (plan.source.empty() || !DirectoryExists(plan.source))
    throw Exception(Res(rsInvalidSourcePath) + plan.source + "\r\n" + Res(rsSelectValidDirectory));
  if (!plan.target.empty() && !DirectoryExists(plan.target)) {
    std::error_code ec;
    // A creation failure is ignored here; the check below reports the target as invalid.
    fs::create_directories(fs::path(plan.target), ec);
  }
  if (plan.target.empty() || !DirectoryExists(plan.target))
    throw Exception(Res(rsInvalidTargetPath) + plan.target + "\r\n" + Res(rsSelectValidDirectory));

  std::string error;
  // ".*" with false lists every file directly in the folder, readable or not.
  if (!FindFiles(plan.source, ".*", false, error, plan.files)) throw Exception(error);
  // Identities are taken before the reprocess question, so earlier results left out by "no" stay
  // protected sources.
  for (const std::string& file : plan.files)
    if (IsReadableExtension(file))
      if (const auto id = IdentityOf(file)) plan.sources.emplace_back(*id, file);

  if (SameFolder(plan.source, plan.target)) {
    // With an empty suffix in the same folder a result name would be the source's own name.
    if ((request.method1 && request.options.method1Ext.empty()) ||
        (request.method2 && request.options.method2Ext.empty()))
      throw KtException(Res(rsEmptySuffixInSourceFolder));
    std::vector<std::string> earlier;
    for (const std::string& file : plan.files)
      if (IsReadableExtension(file) &&
          IsEarlierResult(file, request.options.method1Ext, request.options.method2Ext))
        earlier.push_back(file);
    if (!earlier.empty()) {
      std::string text = Res(rsEarlierResults) + "\r\n";
      // The list shown stops at kEarlierResultsListed names.
      for (std::size_t i = 0; i < earlier.size() && i < kEarlierResultsListed; ++i)
        text += ExtractFileName(earlier[i]) + "\r\n";
      text += "\r\n" + Res(rsReprocessThem);
      const int answer = ui.MsgBox(ApplicationTitle(), text, {Res(rsBtnYes), Res(rsBtnNo), Res(rsBtnCancel)},
                                   MsgSound::Question);
      // Buttons are indexed from 0: yes (0) keeps everything, no (1) drops the earlier results
      // from the file list.
      if (answer == 1) {
        std::erase_if(plan.files, [&](const std::string& f) {
          return std::find(earlier.begin(), earlier.end(), f) != earlier.end();
        });
      } else if (answer != 0) {
        plan.cancelled = true;  // "cancel", or the box closed without an answer
      }
    }
  }
  plan.results = PlanResultNames(request, plan);
  return plan;
}

std::string ReplacedSource(const BatchPlan& plan, const std::string& result, int method,
                           const std::string& suffix, const std::string& format) {
  // A result name that reaches no file has no identity, and nothing can be replaced.
  const auto id = IdentityOf(result);
  if (!id) return {};
  // Only the first source sharing the identity decides the answer.
  for (const auto& [sourceId, source] : plan.sources) {
    if (sourceId != *id) continue;
    // Only a file this program wrote with the same method may be written again.
    const bool resultName =
        IsEarlierResult(source, suffix, "") && SameText(ExtractFileExt(source), "." + format);
    const std::string software = resultName ? ImageSoftwareText(source) : std::string();
    const std::string tag = "(M" + std::to_string(method) + "|";
    if (resultName && software.find(ApplicationTitle() + " ") != std::string::npos &&
        software.find(tag) != std::string::npos)
      return {};
    return source;
  }
  return {};
}

std::vector<std::vector<std::size_t>> BatchFileGroups(const BatchRequest& request, const BatchPlan& plan) {
  const std::size_t n = plan.files.size();
  DisjointSets sets(n);
  std::map<std::string, std::size_t> byBase, byName;
  // Files with the same BaseName join the first file that had it; byName keeps the first index for
  // each file name.
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsReadableExtension(plan.files[i])) continue;
    const auto [it, fresh] = byBase.emplace(BaseName(plan.files[i]), i);
    if (!fresh) sets.Join(i, it->second);
    byName.emplace(ExtractFileName(plan.files[i]), i);
  }
  // A result that replaces another file of the list must be written after that
  // file was read, or before, exactly as one worker would.
  if (SameFolder(plan.source, plan.target)) {
    std::vector<std::string> suffixes;
    if (request.method1) suffixes.push_back(request.options.method1Ext);
    if (request.method2) suffixes.push_back(request.options.method2Ext);
    for (std::size_t i = 0; i < n; ++i) {
      if (!IsReadableExtension(plan.files[i])) continue;
      for (const std::string& suffix : suffixes) {
        // The result name of file i under each suffix is looked up among the listed names; a hit
        // means file i writes over another listed file, so both go into one group.
        const auto it = byName.find(
            ExtractFileName(BatchResultName("", plan.files[i], suffix, request.options.targetFormat)));
        if (it != byName.end()) sets.Join(i, it->second);
      }
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> groups;
  // Indices are visited in rising order, so each group lists its files in list order.
  for (std::size_t i = 0; i < n; ++i) groups[sets.Find(i)].push_back(i);
  std::vector<std::vector<std::size_t>> out;
  for (auto& [root, members] : groups) out.push_back(std::move(members));
  return out;
}

BatchReport RunBatch(const BatchRequest& request, const BatchProcessorFactory& makeProcessor,
                     BatchObserver& observer, UserInteraction& ui, unsigned jobs) {
  observer.ErrorSummary("");
  if (!request.method1 && !request.method2) throw KtException(Res(rsSelectBatchMethod));
  BusyGuard busy(observer);
  BatchReport report;
  const BatchPlan plan = PrepareBatch(request, ui);
  report.total = plan.files.size();
  report.cancelled = plan.cancelled;
  if (plan.cancelled) return report;

  std::vector<std::vector<std::size_t>> groups;
  // One job needs no grouping: a single group holds every file in list order.
  if (jobs <= 1) {
    groups.emplace_back(plan.files.size());
    std::iota(groups[0].begin(), groups[0].end(), std::size_t{0});
  } else {
    groups = BatchFileGroups(request, plan);
  }
  // More workers than groups would idle. Example: jobs 4 with 2 groups gives 2 workers; jobs 0
  // gives 1.
  const unsigned workers =
      static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(1, groups.size())));

  std::vector<FileOutcome> outcomes(plan.files.size());
  SharedState shared;
  std::mutex lock;
  std::atomic<std::size_t> nextGroup{0};
  std::atomic<bool> stop{false};
  bool folderGone = false;  // under `lock`
  std::vector<std::string> errorsSoFar;
  std::string lastException;
  std::exception_ptr failure;

  // The workers share the engines' threads: two files at a time on two cores
  // get one engine thread each, not two.
  const int engineThreads = std::max(1, EngineThreads() / static_cast<int>(workers));
  auto work = [&] {
    const ScopedEngineThreads share(engineThreads);
    try {
      std::unique_ptr<BatchImageProcessor> processor = makeProcessor();
      for (;;) {
        // fetch_add hands each group to exactly one worker; indices past the end end the worker.
        const std::size_t g = nextGroup.fetch_add(1);
        if (g >= groups.size() || stop.load()) break;
        for (std::size_t index : groups[g]) {
          // Checked before each file, so a stop ends a group midway and no later file starts.
          if (stop.load() || observer.Aborted()) {
            stop.store(true);
            break;
          }
          FileOutcome outcome = FileRun(request, plan, index, *processor, observer, shared).Run();
          std::lock_guard guard(lock);
          // The folder check runs only after a failing file, and at most once per batch.
          if (!outcome.errors.empty() && !folderGone) {
            if (std::string gone = GoneFolder(plan); !gone.empty()) {
              folderGone = true;
              stop.store(true);
              outcome.errors.push_back(std::move(gone));
            }
          }
          if (!outcome.lastException.empty()) lastException = outcome.lastException;
          errorsSoFar.insert(errorsSoFar.end(), outcome.errors.begin(), outcome.errors.end());
          // The summary shows the most recent exception of any worker, not necessarily this
          // file's.
          if (!errorsSoFar.empty()) {
            observer.ErrorsAvailable();
            observer.ErrorSummary(Res(rsLastErrorPrefix) + Head(lastException, kLastErrorChars) + "...");
          }
          if (outcome.aborted) stop.store(true);
          // Each index belongs to one group, so every slot is written once.
          outcomes[index] = std::move(outcome);
        }
      }
    } catch (...) {
      std::lock_guard guard(lock);
      // Only the first worker exception is kept; the others just stop.
      if (!failure) failure = std::current_exception();
      stop.store(true);
    }
  };
  if (workers == 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
  }
  // A worker failure, such as the factory throwing, ends RunBatch after all threads joined and
  // before any report is made.
  if (failure) std::rethrow_exception(failure);

  for (FileOutcome& outcome : outcomes) {
    if (outcome.readable) ++report.processed;
    report.errors.insert(report.errors.end(), outcome.errors.begin(), outcome.errors.end());
    report.written.insert(report.written.end(), outcome.written.begin(), outcome.written.end());
    report.replaced += outcome.replaced;
    report.renamed.insert(report.renamed.end(), outcome.renamed.begin(), outcome.renamed.end());
    report.notes.insert(report.notes.end(), outcome.notes.begin(), outcome.notes.end());
  }
  // A stop caused by a gone folder is not counted as an abort.
  report.aborted = (stop.load() && !folderGone) || observer.Aborted();

  if (!report.errors.empty()) {
    observer.ErrorsAvailable();
    ui.MsgBox(ApplicationTitle(), Res(rsSomeErrorsOccurred), {Res(rsBtnOk)}, MsgSound::Warning);
    observer.ShowErrors(report.errors);
  }
  // Runs after the error list was shown, so a batch whose only files failed still reports their
  // errors before throwing.
  if (report.processed == 0 && !report.aborted) {
    observer.ErrorSummary(Res(rsNoImagesInSourcePath));
    throw Exception(Res(rsNoImagesError));
  }
  // The line ends with what happened, not the last file's progress.
  observer.Status(report.aborted ? Res(rsBatchAborted) : BatchDoneText(report));
  return report;
}

void ChooseSourceFolder(SessionSettings& settings, const std::string& chosen,
                        const std::string& programFolder, UserInteraction& ui) {
  settings.srcePath = chosen;
  // The comparison strips trailing backslashes from both paths, so "X" and "X\" count as the same
  // folder.
  const bool targetIsProgramFolder =
      !settings.trgtPath.empty() &&
      SameText(StripTrailingBackslash(settings.trgtPath), StripTrailingBackslash(programFolder));
  if (settings.options.doSubFolder || targetIsProgramFolder) {
    const std::string suggestion = AddTrailingDelimiter(chosen) + settings.options.subFolderName;
    if (!SameText(suggestion, settings.trgtPath)) {
      ui.Beep();
      const int answer = ui.MsgBox(ApplicationTitle(), Res(rsSaveProcessedIn) + "\r\n" + suggestion,
                                   {Res(rsBtnYes), Res(rsBtnNo)}, MsgSound::Question);
      // Answer 0 is "yes"; any other answer keeps the current target.
      if (answer == 0) settings.trgtPath = suggestion;
    }
  }
  if (!settings.trgtPath.empty() && !DirectoryExists(settings.trgtPath)) {
    std::error_code ec;
    fs::create_directory(fs::path(settings.trgtPath), ec);  // one level; a failure shows at the batch's start
  }
}

bool FileBatchProcessor::Open(const std::string& path) {
  // The previous file's memory is given back before the next one is reserved.
  document_.SetSource(TIEBitmap(), ImageParams{});
  // Resetting before make_unique frees the previous file's reservation before the new one is
  // taken, so the two are never held together.
  memory_.reset();
  memory_ = std::make_unique<ImageMemoryRun>(methods_.runBytesPerPixel);
  try {
    document_.Open(path);
    // Cleared on success so OpenFailure describes only the most recent Open.
    openError_.clear();
    return true;
  } catch (const std::exception& e) {
    openError_ = e.what();
    return false;
  }
}

EngineOutcome FileBatchProcessor::Run(int method, const Progress& progress) {
  // A refused run must not leave the previous method's result to be saved under this one's name.
  document_.ClearResult();
  const BatchMethodRun& run = method == 2 ? methods_.method2 : methods_.method1;
  // An empty method throws; FileRun::Attempt turns that into this file's error line.
  if (!run) throw Exception(Res(rsMethodNotAvailable) + std::to_string(method));
  EngineOutcome outcome = run(document_, progress);
  // A refusal always carries a reason, so FileRun never writes an error line that ends in ": ".
  if (outcome == RunOutcome::Refused && outcome.reason.empty()) outcome.reason = Res(rsResultImageNotFound);
  return outcome;
}

std::string FileBatchProcessor::Save(const std::string& path, const Progress& progress) {
  // The save options in methods_ are the same for every file and method.
  return document_.SaveResult(path, methods_.save, progress);
}

}  // namespace velmora
