// The batch over a folder: which files are processed, what the results are called
// and hold, the error lines, stopping, the reprocess question, unsafe names and
// parallel runs giving the same files.
#include "workflow/batch.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "imaging/image_io.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/parallel.h"
#include "workflow/batch_methods.h"
#include "workflow/result_naming.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Answers from a script (then the first button) and records every box.
using test::ScriptedInteraction;

// Records what the batch reports. Status runs under a lock so that parallel jobs can call it.
// Report increments its count on each call once stopAfterReports is 0 or more. When the count
// passes that limit, aborted latches to true and every later Report returns true; -1 never stops.
class RecordingObserver : public BatchObserver {
 public:
  void Status(const std::string& text) override {
    std::lock_guard g(lock);
    statuses.push_back(text);
  }
  void ErrorSummary(const std::string& text) override { summary = text; }
  void SetBusy(bool b) override { busy.push_back(b); }
  bool Report(const std::string&, double) override {
    // With stopAfterReports = 2, the first two calls return false and the third sets aborted.
    if (stopAfterReports >= 0 && ++reports > stopAfterReports) aborted = true;
    return aborted;
  }
  bool Aborted() override { return aborted; }
  void ShowErrors(const std::vector<std::string>& errors) override { shown = errors; }

  std::mutex lock;
  std::vector<std::string> statuses, shown;
  std::vector<bool> busy;
  std::string summary;
  int stopAfterReports = -1;
  int reports = 0;
  // The flag is atomic, so job threads reading it through Aborted do not race with the thread that
  // sets it in Report.
  std::atomic<bool> aborted{false};
};

// A picture with enough structure for both methods.
void WriteImage(const std::string& path, int w = 96, int h = 72, int seed = 0) {
  TIEBitmap b(w, h, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.ScanLine(y) + 3 * x;
      // The seed shifts the first and third channels so that pictures with different seeds have
      // different bytes. The second channel jumps at half the width.
      p[0] = static_cast<std::uint8_t>(60 + x * 2 + seed * 7);
      p[1] = static_cast<std::uint8_t>(x < w / 2 ? 50 + y : 150 + y);
      p[2] = static_cast<std::uint8_t>((x * y + seed * 13) % 90 + 80);
    }
  SaveImageFile(path, b, ImageParams{});
}

SessionSettings SmallImageSettings() {
  SessionSettings s;
  // This value shows up as the third field of the method-1 tag, as "(M1|5|10|24RGB)" below shows.
  s.slGrids = 10;  // the test pictures are small
  return s;
}

BatchProcessorFactory FileProcessors(const SessionSettings& s) {
  // The settings are copied into the lambda, so each call builds its own processor from the same
  // copy. The "0.10" reappears as "Velmora 0.10" in the results' software tag.
  return [s] { return std::make_unique<FileBatchProcessor>(BatchMethodsFrom(s, "0.10")); };
}

// The names are sorted so that comparisons with expected vectors do not depend on the order the
// directory returns them in.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BatchTest : public ::testing::Test {
 protected:
  // Builds a request from the input folder to out_. out_ is not created here, so the tests can
  // check whether the batch creates it.
  BatchRequest Request(bool m1 = true, bool m2 = false) const {
    BatchRequest r;
    r.source = in_;
    r.target = out_;
    r.method1 = m1;
    r.method2 = m2;
    return r;
  }
  TempDir dir_;
  std::string in_ = dir_.Folder("in"), out_ = dir_ / "out";
};

// Seven pictures and three text files make a total of 10. The text files are skipped without an
// error line or a box, but the "of 10" in the statuses still counts them.
TEST_F(BatchTest, TextFilesAreSkippedSilentlyButCountInTheTotal) {
  for (int i = 0; i < 7; ++i) WriteImage(in_ + "/img" + std::to_string(i) + ".png", 96, 72, i);
  for (const char* t : {"a.txt", "notes.TXT", "readme"}) dir_.Write(std::string("in/") + t, "text");
  RecordingObserver obs;
  ScriptedInteraction ui;
  const BatchReport r = RunBatch(Request(), FileProcessors(SmallImageSettings()), obs, ui);
  EXPECT_EQ(r.total, 10u);
  EXPECT_EQ(r.processed, 7u);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_EQ(r.written.size(), 7u);
  EXPECT_EQ(r.written[0], out_ + "/img0_1.jpg");
  EXPECT_EQ(Listing(out_).size(), 7u);
  ASSERT_GE(obs.statuses.size(), 2u);
  // Every status except the last carries the progress suffix. The last one is the summary.
  for (std::size_t i = 0; i + 1 < obs.statuses.size(); ++i)
    EXPECT_NE(obs.statuses[i].find(" of 10), - esc to abort"), std::string::npos) << obs.statuses[i];
  EXPECT_EQ(obs.statuses.back(), "done: 7 files, 0 errors");
  // img0.png is # 2 because the skipped text file a.txt, which sorts first, is counted ahead of
  // it.
  EXPECT_EQ(obs.statuses[0], "processing file: img0.png  (# 2 of 10), - esc to abort");
  EXPECT_EQ(obs.statuses[1], "processing file: img0.png , method1  (# 2 of 10), - esc to abort");
  // The observer is set busy at the start and released at the end.
  EXPECT_EQ(obs.busy.front(), true);
  EXPECT_EQ(obs.busy.back(), false);
}

TEST_F(BatchTest, BothMethodsWriteTiffResultsWithTheirTags) {
  WriteImage(in_ + "/beach.png");
  WriteImage(in_ + "/dune.jpg", 96, 72, 3);
  BatchRequest req = Request(true, true);
  req.options.targetFormat = "tiff";
  RecordingObserver obs;
  ScriptedInteraction ui;
  const BatchReport r = RunBatch(req, FileProcessors(SmallImageSettings()), obs, ui);
  // The text after << is evaluated only when the check fails, that is when errors is not empty, so
  // indexing [0] there is sound.
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(Listing(out_),
            (std::vector<std::string>{"beach_1.tiff", "beach_2.tiff", "dune_1.tiff", "dune_2.tiff"}));
  TIEBitmap b;
  ImageParams p;
  LoadImageFile(out_ + "/beach_1.tiff", b, p);
  EXPECT_EQ(b.Width(), 96);
  // The method-1 tag holds the cell width 10 from SmallImageSettings.
  EXPECT_EQ(p.software, "Velmora 0.10 (M1|5|10|24RGB)");
  LoadImageFile(out_ + "/beach_2.tiff", b, p);
  EXPECT_EQ(p.software, "Velmora 0.10 (M2|140|2)");
}

TEST_F(BatchTest, TheStatusEndsWithWhatHappenedAndCountsReplacedResults) {
  WriteImage(in_ + "/beach.png");
  WriteImage(in_ + "/dune.jpg", 96, 72, 3);
  // The second pass finds the four results of the first, two methods times two files, and replaces
  // them. The final status counts them.
  for (const bool again : {false, true}) {
    RecordingObserver obs;
    ScriptedInteraction ui;
    const BatchReport r = RunBatch(Request(true, true), FileProcessors(SmallImageSettings()), obs, ui);
    EXPECT_EQ(r.replaced, again ? 4u : 0u);
    ASSERT_FALSE(obs.statuses.empty());
    EXPECT_EQ(obs.statuses.back(),
              again ? "done: 2 files, 0 errors, 4 earlier results replaced" : "done: 2 files, 0 errors");
  }
}

// The same result file is written at quality 30 and then at 95. Higher quality must give a larger
// file. obs and ui are reused because neither is checked.
TEST_F(BatchTest, JpegResultsUseTheQualitySetting) {
  WriteImage(in_ + "/a.png");
  SessionSettings s = SmallImageSettings();
  s.options.jpegQuality = 30;
  const std::string low = out_ + "/a_1.jpg";
  RecordingObserver obs;
  ScriptedInteraction ui;
  RunBatch(Request(), FileProcessors(s), obs, ui);
  const auto lowSize = fs::file_size(low);
  s.options.jpegQuality = 95;
  RunBatch(Request(), FileProcessors(s), obs, ui);
  EXPECT_GT(fs::file_size(low), lowSize);
}

// broken.jpg cannot be opened. tiny.png gets a refusal from method 1 but still a method-2 result.
// good.png gets both results.
TEST_F(BatchTest, FailuresBecomeErrorLinesAndTheBatchGoesOn) {
  dir_.Write("in/broken.jpg", "this is no jpeg");
  WriteImage(in_ + "/good.png");
  WriteImage(in_ + "/tiny.png", 16, 16);  // too few grid cells: the engine refuses it
  RecordingObserver obs;
  ScriptedInteraction ui;
  SetApplicationTitle("Velmora");
  const BatchReport r = RunBatch(Request(true, true), FileProcessors(SmallImageSettings()), obs, ui);
  ASSERT_EQ(r.errors.size(), 2u);
  // The line says why, as the file layer knows it.
  EXPECT_EQ(r.errors[0], "[broken.jpg]: unable to open imagefile. (unknown file format)");
  // rfind(prefix, 0) == 0 checks that the line starts with the prefix.
  EXPECT_EQ(r.errors[1].rfind("tiny.png: ", 0), 0u) << r.errors[1];
  // A failed method 1 does not cost the file its method-2 result.
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"good_1.jpg", "good_2.jpg", "tiny_2.jpg"}));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "some errors occurred processing the images!");
  EXPECT_EQ(ui.boxes[0].buttons, std::vector<std::string>{"ok"});
  EXPECT_EQ(ui.Sounds(), 1);  // the warning box's own sound, once
  EXPECT_EQ(obs.shown, r.errors);
  // The summary is empty between "last error:" and the dots here, whereas the exception case below
  // puts "disk full" there. So an engine refusal as the last error leaves that slot empty.
  EXPECT_EQ(obs.summary, "last error:...");
}

// Each method's result stands alone: one that cannot be written, or that the
// user made read-only, is an error line of its own, the file's other result is
// still written, and a writable earlier result is replaced as before.
TEST_F(BatchTest, EachResultIsTriedAloneAndReadOnlyResultsAreKept) {
  // blocked_1.jpg is occupied by a non-empty folder, kept_2.jpg is read-only, and again_1.jpg is a
  // writable earlier result. Only the last one counts as replaced, which gives replaced = 1.
  WriteImage(in_ + "/blocked.png");
  WriteImage(in_ + "/kept.png", 96, 72, 1);
  WriteImage(in_ + "/again.png", 96, 72, 2);
  // The subfolder makes the folder non-empty, so it cannot simply be removed to make room.
  fs::create_directories(out_ + "/blocked_1.jpg/inside");  // a folder where method 1's result goes
  dir_.Write("out/kept_2.jpg", "protected");
  fs::permissions(out_ + "/kept_2.jpg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  dir_.Write("out/again_1.jpg", "earlier");
  RecordingObserver obs;
  ScriptedInteraction ui;
  const BatchReport r = RunBatch(Request(true, true), FileProcessors(SmallImageSettings()), obs, ui);
  ASSERT_EQ(r.errors.size(), 2u) << r.errors[0];
  EXPECT_EQ(r.errors[0].rfind("[blocked.png]: ", 0), 0u) << r.errors[0];
  EXPECT_EQ(r.errors[1], "[kept.png]: kept_2.jpg is read-only: not replaced");
  EXPECT_EQ(test::ReadAll(out_ + "/kept_2.jpg"), "protected");
  EXPECT_NE(test::ReadAll(out_ + "/again_1.jpg"), "earlier");
  EXPECT_EQ(r.replaced, 1u);
  for (const char* written : {"blocked_2.jpg", "kept_1.jpg", "again_1.jpg", "again_2.jpg"})
    EXPECT_TRUE(fs::is_regular_file(out_ + "/" + written)) << written;
  // The four results written are blocked_2, kept_1, again_1 and again_2.
  EXPECT_EQ(r.written.size(), 4u);
}

// Scripted opening, running and saving, to drive the loop's own decisions.
class FakeProcessor : public BatchImageProcessor {
 public:
  // Opening always succeeds and never reads the file, so the tests can use empty placeholder
  // files.
  bool Open(const std::string& path) override {
    current_ = ExtractFileName(path);
    opened.push_back(current_);
    return true;
  }
  // Each run reports progress exactly once, which lets stopAfterReports count runs. A scripted
  // exception takes precedence over a scripted refusal. A default EngineOutcome means success.
  EngineOutcome Run(int method, const Progress& progress) override {
    runs.push_back(current_ + "/" + std::to_string(method));
    progress("run", 0.5);
    if (throwRun.count(current_)) throw Exception(throwRun[current_]);
    if (failRun.count(current_)) return {RunOutcome::Refused, failRun[current_]};
    return {};
  }
  // Only the file name is recorded and nothing is written to disk.
  std::string Save(const std::string& path, const Progress&) override {
    saved.push_back(ExtractFileName(path));
    return {};
  }

  std::vector<std::string> opened, runs, saved;
  std::map<std::string, std::string> failRun, throwRun;

 private:
  // Set by Open and read by Run, so Run must follow an Open.
  std::string current_;
};

// RunBatch owns and destroys the processors its factory makes. Each wrapper forwards to one
// FakeProcessor that outlives the batch, so the test can inspect what was opened, run and saved
// afterwards.
BatchProcessorFactory Borrow(FakeProcessor& p) {
  return [&p] {
    struct Ref : BatchImageProcessor {
      explicit Ref(FakeProcessor& target) : f(target) {}
      bool Open(const std::string& path) override { return f.Open(path); }
      EngineOutcome Run(int m, const Progress& pr) override { return f.Run(m, pr); }
      std::string Save(const std::string& path, const Progress& pr) override { return f.Save(path, pr); }
      FakeProcessor& f;
    };
    return std::make_unique<Ref>(p);
  };
}

TEST_F(BatchTest, EngineTextsAndExceptionsAreListedInTheirOwnForms) {
  for (const char* n : {"a.png", "b.png", "c.png"}) dir_.Write(std::string("in/") + n);
  FakeProcessor fake;
  fake.failRun["a.png"] = "grid too small";
  fake.throwRun["b.png"] = "disk full";
  RecordingObserver obs;
  ScriptedInteraction ui;
  const BatchReport r = RunBatch(Request(), Borrow(fake), obs, ui);
  // A refusal is listed as "name: text" and an exception as "[name]: text".
  EXPECT_EQ(r.errors, (std::vector<std::string>{"a.png: grid too small", "[b.png]: disk full"}));
  // Only c.png neither fails nor throws, so its result is the only one saved.
  EXPECT_EQ(fake.saved, std::vector<std::string>{"c_1.jpg"});
  EXPECT_EQ(obs.summary, "last error:disk full...");
}

TEST_F(BatchTest, HookWarningIsListedOnce) {
  for (const char* n : {"a.png", "b.png", "c.png"}) dir_.Write(std::string("in/") + n);
  // HookWarning is global state that the batch reads.
  HookWarning() = "Unable to install message hooks. \r\nPlease check for any hook blocking applications.";
  FakeProcessor fake;
  RecordingObserver obs;
  ScriptedInteraction ui;
  const BatchReport r = RunBatch(Request(true, true), Borrow(fake), obs, ui);
  // The warning is cleared before the ASSERT, because a failed ASSERT returns at once and would
  // leave the global set for later tests.
  HookWarning().clear();
  ASSERT_EQ(r.errors.size(), 1u);
  // Three files with two methods each give six runs, but the warning is listed only once, on the
  // first file.
  EXPECT_EQ(r.errors[0],
            "a.png: Unable to install message hooks. \r\nPlease check for any hook blocking applications.");
  EXPECT_EQ(fake.saved.size(), 6u);
}

// b.png's method-1 run takes place but its result is never saved, and c.png and d.png are never
// opened. A stop is not an error: errors stays empty and aborted is set.
TEST_F(BatchTest, StopDuringMethod1EndsTheBatchWithoutWritingThatResult) {
  for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) dir_.Write(std::string("in/") + n);
  FakeProcessor fake;
  RecordingObserver obs;
  obs.stopAfterReports = 2;  // a: method 1 and 2; b: method 1 is stopped
  ScriptedInteraction ui;
  const BatchReport r = RunBatch(Request(true, true), Borrow(fake), obs, ui);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(fake.opened, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(fake.runs, (std::vector<std::string>{"a.png/1", "a.png/2", "b.png/1"}));
  EXPECT_EQ(fake.saved, (std::vector<std::string>{"a_1.jpg", "a_2.jpg"}));
  EXPECT_EQ(obs.statuses.back(), "batch processing aborted. ");
  EXPECT_TRUE(r.errors.empty());
}

// A folder removed (or replaced by a file) while the batch runs: the file that
// meets it gets its line, one line names the folder and why, no further file is
// started, and nothing half-written or hidden is left in the target.
TEST_F(BatchTest, FolderThatDisappearsEndsTheBatchWithItsName) {
  // Calls atSecondFile once, when b.png's first status arrives. std::exchange empties the function
  // before calling it, so later statuses do not call it again.
  struct Observer : RecordingObserver {
    std::function<void()> atSecondFile;
    void Status(const std::string& text) override {
      if (text.starts_with("processing file: b.png  (") && atSecondFile) std::exchange(atSecondFile, {})();
      RecordingObserver::Status(text);
    }
  };
  // Each case removes either the source or the target folder. Some also put a plain file under the
  // same name, and each case gives the line expected for b.png and the system reason.
  const struct {
    const char* name;
    bool target;        // which folder goes
    bool fileInItsWay;  // replaced by a file of the same name
    const char* fileLine;
    const char* reason;
  } cases[] = {
      {"source removed", false, false, "[b.png]: unable to open imagefile. (No such file or directory)",
       "No such file or directory"},
      {"target removed", true, false,
       "[b.png]: Unable to save image: b_1.jpg (Cannot create file: @out/b_1.jpg. (Systemerror: No such file "
       "or directory))",
       "No such file or directory"},
      {"target replaced by a file", true, true,
       "[b.png]: Unable to save image: b_1.jpg (Cannot create file: @out/b_1.jpg. (Systemerror: Not a "
       "directory))",
       "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own temporary folder, because the case deletes folders from it.
    TempDir dir;
    const std::string in = dir.Folder("in"), out = dir.Folder("out");
    for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) WriteImage(in + "/" + n);
    const std::string gone = c.target ? out : in;
    Observer obs;
    obs.atSecondFile = [&] {
      fs::remove_all(gone);
      // This puts a plain file where the removed folder was. Only the target case in the table
      // asks for that.
      if (c.fileInItsWay) dir.Write(c.target ? "out" : "in", "a file now");
    };
    ScriptedInteraction ui;
    BatchRequest req = Request();
    req.source = in, req.target = out;
    const BatchReport r = RunBatch(req, FileProcessors(SmallImageSettings()), obs, ui);
    std::string fileLine = c.fileLine;
    // "@out" is replaced by the real target path, and the "/" after it stays. For example
    // "@out/b_1.jpg" becomes "<out>/b_1.jpg".
    if (const auto at = fileLine.find("@out/"); at != std::string::npos) fileLine.replace(at, 4, out);
    EXPECT_EQ(r.errors, (std::vector<std::string>{fileLine, "the folder is gone, the batch stopped: " + gone +
                                                                "/. (Systemerror: " + c.reason + ")"}));
    // a.png and b.png are counted as processed, including b.png's failure. c.png is never started.
    EXPECT_EQ(r.processed, 2u);
    EXPECT_FALSE(r.aborted);
    ASSERT_GE(obs.statuses.size(), 2u);
    EXPECT_EQ(obs.statuses[obs.statuses.size() - 2].find("processing file: b.png"), 0u)
        << "c.png was started";
    EXPECT_EQ(obs.statuses.back(), "done: 2 files, 2 errors");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "some errors occurred processing the images!");
    EXPECT_EQ(r.written, std::vector<std::string>{out + "/a_1.jpg"});
    if (!c.target) {
      EXPECT_EQ(Listing(out), std::vector<std::string>{"a_1.jpg"});
    }
    // What is left must be exactly the remaining folders, or the file that replaced out. This
    // shows that no partial or hidden file survives in the target.
    const std::vector<std::string> left = !c.target        ? std::vector<std::string>{"out"}
                                          : c.fileInItsWay ? std::vector<std::string>{"in", "out"}
                                                           : std::vector<std::string>{"in"};
    EXPECT_EQ(Listing(dir.path()), left);
  }
}

// Each request is refused with an exception before any file is opened, and the observer always
// ends not busy.
TEST_F(BatchTest, RefusedRequests) {
  ScriptedInteraction ui;
  RecordingObserver obs;
  FakeProcessor fake;
  try {
    RunBatch(Request(false, false), Borrow(fake), obs, ui);
    FAIL();
  } catch (const KtException& e) {
    EXPECT_STREQ(e.what(), "please select a method for batch processing.");
  }
  BatchRequest missing = Request();
  missing.source = dir_ / "nowhere";
  try {
    RunBatch(missing, Borrow(fake), obs, ui);
    FAIL();
  } catch (const Exception& e) {
    // The source path gains a trailing slash in the message.
    EXPECT_EQ(std::string(e.what()),
              "653 invalid source path: " + dir_ / "nowhere/" + "\r\nplease select a valid directory first.");
  }
  dir_.Write("blocker", "a file where the target folder should be");
  BatchRequest blocked = Request();
  blocked.target = dir_ / "blocker/sub";
  try {
    RunBatch(blocked, Borrow(fake), obs, ui);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "invalid target path," + dir_ / "blocker/sub/" + "\r\nplease select a valid directory first.");
  }
  dir_.Write("in/only.txt", "no image");
  try {
    RunBatch(Request(), Borrow(fake), obs, ui);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "647 no images in source path");
    // The summary carries the message without its leading number.
    EXPECT_EQ(obs.summary, "no images in source path");
  }
  EXPECT_TRUE(fake.opened.empty());
  EXPECT_FALSE(obs.busy.back());
}

// All missing levels of the target path are created.
TEST_F(BatchTest, NestedTargetFolderIsCreated) {
  dir_.Write("in/a.png");
  BatchRequest req = Request();
  req.target = dir_ / "out/deeper/still";
  FakeProcessor fake;
  RecordingObserver obs;
  ScriptedInteraction ui;
  RunBatch(req, Borrow(fake), obs, ui);
  EXPECT_TRUE(DirectoryExists(req.target));
}

// Four bad strings in each of the three fields make 12 requests. Each must throw before any file
// is opened, and out_ is never created.
TEST_F(BatchTest, SuffixesAndFormatsThatNameFoldersAreRefused) {
  dir_.Write("in/a.png");
  for (const char* bad : {"/../escape", "..", "a/b", "x\\y"}) {
    for (int field = 0; field < 3; ++field) {
      BatchRequest req = Request(true, true);
      (field == 0   ? req.options.method1Ext
       : field == 1 ? req.options.method2Ext
                    : req.options.targetFormat) = bad;
      FakeProcessor fake;
      RecordingObserver obs;
      ScriptedInteraction ui;
      EXPECT_THROW(RunBatch(req, Borrow(fake), obs, ui), KtException) << bad;
      EXPECT_TRUE(fake.opened.empty());
    }
  }
  EXPECT_FALSE(fs::exists(out_));
}

// The folder holds two originals, seven files that look like earlier results, and a text file that
// is neither. Answer 0 opens all nine images, answer 1 opens only the two originals, and answers 2
// and -1 cancel.
TEST_F(BatchTest, ReprocessQuestionInTheSourceFolder) {
  const std::vector<std::string> originals = {"a.jpg", "b.png"};
  const std::vector<std::string> earlier = {"a_1.jpg", "a_2.jpg", "b_1.jpg", "c_2.jpg",
                                            "d_1.jpg", "e_1.jpg", "f_1.jpg"};
  for (const auto& n : originals) dir_.Write("in/" + n);
  for (const auto& n : earlier) dir_.Write("in/" + n);
  dir_.Write("in/notes_1.txt");  // not an image, not a result
  struct Case {
    int answer;
    std::size_t opened;
    bool cancelled;
  };
  for (const Case& c : {Case{0, 9, false}, Case{1, 2, false}, Case{2, 0, true}, Case{-1, 0, true}}) {
    BatchRequest req = Request();
    // The trailing slash still counts as the source folder, so the question is asked.
    req.target = in_ + "/";
    FakeProcessor fake;
    RecordingObserver obs;
    ScriptedInteraction ui({c.answer});
    const BatchReport r = RunBatch(req, Borrow(fake), obs, ui);
    EXPECT_EQ(fake.opened.size(), c.opened) << c.answer;
    EXPECT_EQ(r.cancelled, c.cancelled);
    ASSERT_GE(ui.boxes.size(), 1u);
    // The box lists six names and leaves out f_1.jpg.
    EXPECT_EQ(ui.boxes[0].text,
              "there seem to be already Velmora enhanced images in the source path, i.e.:\r\n"
              "a_1.jpg\r\na_2.jpg\r\nb_1.jpg\r\nc_2.jpg\r\nd_1.jpg\r\ne_1.jpg\r\n\r\n"
              "do you want to reprocess them?");
    EXPECT_EQ(ui.boxes[0].buttons, (std::vector<std::string>{"yes", "no", "cancel"}));
  }
}

// No box the first time because the target is a different folder. No box the second time because,
// once a_1.jpg is gone, no file in the shared folder looks like a result.
TEST_F(BatchTest, NoQuestionWhenTargetDiffersOrNothingLooksProcessed) {
  dir_.Write("in/a_1.jpg");
  dir_.Write("in/b.jpg");
  FakeProcessor fake;
  RecordingObserver obs;
  ScriptedInteraction ui;
  RunBatch(Request(), Borrow(fake), obs, ui);
  EXPECT_TRUE(ui.boxes.empty());
  fs::remove(in_ + "/a_1.jpg");
  BatchRequest same = Request();
  same.target = in_;
  RunBatch(same, Borrow(fake), obs, ui);
  EXPECT_TRUE(ui.boxes.empty());
}

// Six images times two methods give 12 results. p0.png and p0.jpg both map to p0_1.jpg and
// p0_2.jpg, so one of them gets the numbered names. Files and error lines must match for 1, 2 and
// 3 jobs.
TEST_F(BatchTest, ParallelJobsWriteTheSameFiles) {
  for (int i = 0; i < 5; ++i) WriteImage(in_ + "/p" + std::to_string(i) + ".png", 96, 72, i);
  WriteImage(in_ + "/p0.jpg", 96, 72, 9);  // same base name as p0.png: its results take numbered names
  dir_.Write("in/broken.png", "garbage");
  const SessionSettings s = SmallImageSettings();
  std::map<unsigned, std::map<std::string, std::string>> results;
  std::map<unsigned, std::vector<std::string>> errors;
  for (unsigned jobs : {1u, 2u, 3u}) {
    const std::string out = dir_ / ("out" + std::to_string(jobs));
    BatchRequest req = Request(true, true);
    req.target = out;
    RecordingObserver obs;
    ScriptedInteraction ui;
    errors[jobs] = RunBatch(req, FileProcessors(s), obs, ui, jobs).errors;
    for (const std::string& name : Listing(out)) results[jobs][name] = test::ReadAll(out + "/" + name);
  }
  EXPECT_EQ(results[1].size(), 12u);
  EXPECT_EQ(results[1].count("p0_1_2.jpg") + results[1].count("p0_2_2.jpg"), 2u);
  EXPECT_EQ(results[1], results[2]);
  EXPECT_EQ(results[1], results[3]);
  EXPECT_EQ(errors[1],
            std::vector<std::string>{"[broken.png]: unable to open imagefile. (unknown file format)"});
  EXPECT_EQ(errors[1], errors[2]);
  EXPECT_EQ(errors[1], errors[3]);
}

// Sources whose results would have the same name each keep a result of their own,
// whatever the number of jobs; results of earlier runs are replaced as before.
TEST_F(BatchTest, ResultsWithTheSameNameAreNumberedNotOverwritten) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    bool method1, method2;
    const char *suffix1, *suffix2;
    std::vector<std::string> userFiles;  // already in the target, not results
    int runs;                            // the last run is the one checked
    std::vector<std::string> listing;
    std::vector<std::string> renamed;
    std::size_t replaced;
  };
  // Trace of the last case: p.png writes p_1.jpg with "_1" and p.jpg with "". p_1.png writes
  // p_1_1.jpg and would write p.jpg's p_1.jpg name again, so it gets p_1_2.jpg. In the third case
  // the user's photo_1_2.jpg pushes photo.png to _3.
  const Case cases[] = {
      {"same base name, three extensions",
       {"photo.jpg", "photo.JPG", "photo.png"},
       true,
       false,
       "_1",
       "_2",
       {},
       1,
       {"photo_1.jpg", "photo_1_2.jpg", "photo_1_3.jpg"},
       {"photo.jpg: written as photo_1_2.jpg", "photo.png: written as photo_1_3.jpg"},
       0},
      {"a second run replaces the numbered results too",
       {"photo.jpg", "photo.JPG", "photo.png"},
       true,
       false,
       "_1",
       "_2",
       {},
       2,
       {"photo_1.jpg", "photo_1_2.jpg", "photo_1_3.jpg"},
       {"photo.jpg: written as photo_1_2.jpg", "photo.png: written as photo_1_3.jpg"},
       3},
      {"a file that is no result keeps its name",
       {"photo.jpg", "photo.png"},
       true,
       false,
       "_1",
       "_2",
       {"photo_1_2.jpg"},
       1,
       {"photo_1.jpg", "photo_1_2.jpg", "photo_1_3.jpg"},
       {"photo.png: written as photo_1_3.jpg"},
       0},
      {"both methods with one suffix",
       {"a.png"},
       true,
       true,
       "_x",
       "_x",
       {},
       1,
       {"a_x.jpg", "a_x_2.jpg"},
       {"a.png: written as a_x_2.jpg"},
       0},
      {"different base names meet",
       {"p.png", "p_1.png"},
       true,
       true,
       "_1",
       "",
       {},
       1,
       {"p.jpg", "p_1.jpg", "p_1_1.jpg", "p_1_2.jpg"},
       {"p_1.png: written as p_1_2.jpg"},
       0},
  };
  const SessionSettings s = SmallImageSettings();
  int folder = 0;
  for (const Case& c : cases) {
    std::map<unsigned, std::map<std::string, std::string>> results;
    for (const unsigned jobs : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(jobs) + " jobs");
      // A counter gives each case and each job count its own input and output folders.
      const std::string in = dir_.Folder("in" + std::to_string(folder));
      const std::string outName = "out" + std::to_string(folder++), out = dir_.Folder(outName);
      int seed = 0;
      // The seeds are 3, 6, 9, so every source is a different picture. The distinct check below
      // depends on that.
      for (const std::string& name : c.sources) WriteImage(in + "/" + name, 96, 72, seed += 3);
      for (const std::string& name : c.userFiles) dir_.Write(outName + "/" + name, "a user's file");
      BatchRequest req = Request(c.method1, c.method2);
      req.source = in;
      req.target = out;
      req.options.method1Ext = c.suffix1;
      req.options.method2Ext = c.suffix2;
      BatchReport r;
      RecordingObserver obs;
      // Only the last run's report is kept. In the repeated case that run finds and replaces all
      // three earlier results.
      for (int run = 0; run < c.runs; ++run) {
        ScriptedInteraction ui;
        r = RunBatch(req, FileProcessors(s), obs, ui, jobs);
      }
      EXPECT_TRUE(r.errors.empty()) << r.errors[0];
      EXPECT_EQ(Listing(out), c.listing);
      // written counts only results, not the user's files that were already in the target.
      EXPECT_EQ(r.written.size(), c.listing.size() - c.userFiles.size());
      EXPECT_EQ(r.renamed, c.renamed);
      EXPECT_EQ(r.replaced, c.replaced);
      ASSERT_FALSE(obs.statuses.empty());
      EXPECT_NE(obs.statuses.back().find(", " + std::to_string(c.renamed.size()) +
                                         " results written under another name"),
                std::string::npos)
          << obs.statuses.back();
      for (const std::string& name : Listing(out)) results[jobs][name] = test::ReadAll(out + "/" + name);
      for (const std::string& name : c.userFiles) EXPECT_EQ(results[jobs][name], "a user's file");
      // Every result holds a picture of its own.
      std::set<std::string> distinct;
      for (const auto& [name, bytes] : results[jobs]) distinct.insert(bytes);
      EXPECT_EQ(distinct.size(), results[jobs].size());
    }
    EXPECT_EQ(results[1], results[2]) << c.what;
  }
}

// Files running side by side share the engine threads instead of each taking
// all of them.
TEST_F(BatchTest, ParallelJobsShareTheEngineThreads) {
  for (int i = 0; i < 6; ++i) dir_.Write("in/f" + std::to_string(i) + ".png");
  struct Recorder : BatchImageProcessor {
    explicit Recorder(std::mutex& l, std::set<int>& s) : lock(l), seen(s) {}
    bool Open(const std::string&) override { return true; }
    EngineOutcome Run(int, const Progress&) override {
      const std::lock_guard<std::mutex> guard(lock);
      // Records the thread count each running file sees. The lock guards the shared set.
      seen.insert(EngineThreads());
      return {};
    }
    std::string Save(const std::string&, const Progress&) override { return {}; }
    std::mutex& lock;
    std::set<int>& seen;
  };
  // Sets the machine's engine threads to 4 for this test's scope.
  const ScopedEngineThreads machine(4);
  for (const auto& [jobs, expected] : std::vector<std::pair<unsigned, int>>{{1, 4}, {2, 2}, {3, 1}, {8, 1}}) {
    std::mutex lock;
    std::set<int> seen;
    RecordingObserver obs;
    ScriptedInteraction ui;
    RunBatch(
        Request(), [&] { return std::make_unique<Recorder>(lock, seen); }, obs, ui, jobs);
    EXPECT_EQ(seen, std::set<int>{expected}) << jobs << " jobs";
  }
  EXPECT_EQ(EngineThreads(), 4);  // the caller's setting is its own
}

// No result is ever written over a photograph of the source folder.
TEST_F(BatchTest, ResultsNeverReplaceSourcePhotographs) {
  const SessionSettings s = SmallImageSettings();
  const std::string photoBytes = [&] {
    WriteImage(in_ + "/beach_1.jpg", 96, 72, 5);  // an original that merely looks like a result
    return test::ReadAll(in_ + "/beach_1.jpg");
  }();
  WriteImage(in_ + "/beach.png", 96, 72, 1);

  // An empty suffix into the source folder is refused before anything happens.
  for (const bool second : {false, true}) {
    BatchRequest req = Request(!second, second);
    req.target = in_;
    (second ? req.options.method2Ext : req.options.method1Ext) = "";
    RecordingObserver obs;
    ScriptedInteraction ui;
    try {
      RunBatch(req, FileProcessors(s), obs, ui);
      ADD_FAILURE() << "ran";
    } catch (const KtException& e) {
      EXPECT_EQ(std::string(e.what()),
                "an empty suffix is not allowed when the results go into the source folder: they would "
                "replace the images.");
    }
  }
  EXPECT_EQ(Listing(in_), (std::vector<std::string>{"beach.png", "beach_1.jpg"}));

  // Default options, either answer to the question: beach.png's result would be
  // beach_1.jpg, an original; it is refused with its reason.
  for (const int answer : {0, 1}) {
    BatchRequest req = Request();
    req.target = in_;
    RecordingObserver obs;
    ScriptedInteraction ui({answer});
    const BatchReport r = RunBatch(req, FileProcessors(s), obs, ui);
    EXPECT_EQ(test::ReadAll(in_ + "/beach_1.jpg"), photoBytes);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], "[beach.png]: result not written, it would replace the source image beach_1.jpg");
    // Removes the result of beach_1.jpg itself, so the next answer starts from the same folder.
    fs::remove(in_ + "/beach_1_1.jpg");
  }

  // A link in the target folder leading to a source photograph is not written through.
  const std::string out = dir_.Folder("links");
  // A link named like the result and pointing at the source photo must not be written through.
  fs::create_symlink(in_ + "/beach_1.jpg", out + "/beach_1.jpg");
  {
    BatchRequest req = Request();
    req.target = out;
    RecordingObserver obs;
    ScriptedInteraction ui;
    const BatchReport r = RunBatch(req, FileProcessors(s), obs, ui);
    EXPECT_EQ(r.errors,
              std::vector<std::string>{
                  "[beach.png]: result not written, it would replace the source image beach_1.jpg"});
    EXPECT_EQ(test::ReadAll(in_ + "/beach_1.jpg"), photoBytes);
  }

  // An earlier result of the same method, suffix and format is replaced as before.
  fs::remove(in_ + "/beach_1.jpg");
  for (int run = 0; run < 2; ++run) {
    BatchRequest req = Request();
    req.target = in_;
    RecordingObserver obs;
    ScriptedInteraction ui({1});  // "no": earlier results are not sources to process
    const BatchReport r = RunBatch(req, FileProcessors(s), obs, ui);
    EXPECT_TRUE(r.errors.empty()) << run << ": " << r.errors[0];
    EXPECT_EQ(r.written, std::vector<std::string>{in_ + "/beach_1.jpg"});
  }
  // ...but not by the other method's run with the same suffix.
  BatchRequest other = Request(false, true);
  other.target = in_;
  // Method 2 with "_1" would also write beach_1.jpg, which is method 1's earlier result, so the
  // result is refused with one error line.
  other.options.method2Ext = "_1";
  RecordingObserver obs;
  ScriptedInteraction ui({1});
  EXPECT_EQ(RunBatch(other, FileProcessors(s), obs, ui).errors.size(), 1u);
}

// With default options, a.jpg and a.png both map to a_1.jpg. Because the target is the source
// folder, the listed a_1.jpg joins their group. With a different target, a_1.jpg forms a group of
// its own.
TEST(BatchFileGroups, FilesThatTouchTheSameResultsStayTogether) {
  TempDir dir;
  BatchRequest req;
  BatchPlan plan;
  plan.source = plan.target = dir.Folder("f") + "/";
  plan.files = {plan.source + "a.jpg", plan.source + "a.png", plan.source + "a_1.jpg",
                plan.source + "b.png", plan.source + "c.txt", plan.source + "c.png"};
  const auto groups = BatchFileGroups(req, plan);
  // a.png writes a_1.jpg, which is also a file of the list.
  EXPECT_EQ(groups, (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {3}, {4}, {5}}));
  plan.target = dir.Folder("elsewhere") + "/";
  EXPECT_EQ(BatchFileGroups(req, plan), (std::vector<std::vector<std::size_t>>{{0, 1}, {2}, {3}, {4}, {5}}));
}

TEST(ResultNaming, NamesAndTags) {
  // The result name is the target folder, the base name without its last extension, the suffix, a
  // dot and the format. Only ".png" is dropped from archive.tar.png.
  EXPECT_EQ(BatchResultName("/t/", "/s/beach.png", "_1", "jpg"), "/t/beach_1.jpg");
  EXPECT_EQ(BatchResultName("/t/", "beach.png", "_2", "tiff"), "/t/beach_2.tiff");
  EXPECT_EQ(BatchResultName("/t/", "archive.tar.png", "", "bmp"), "/t/archive.tar.bmp");
  EXPECT_EQ(DefaultMaskName("/p/beach.png"), "/p/beach mask.bmp");
  EXPECT_EQ(DefaultMaskName("/p.d/beach"), "/p.d/beach mask.bmp");  // a dot in a folder is no extension
  EXPECT_EQ(Method1Tag(5.0, 100, false), "(M1|5|100|24RGB)");
  // The first value rounds half to even (4.5 gives 4 and 5.5 gives 6), the second rounds to 100,
  // and the flag chooses 48RGB over 24RGB.
  EXPECT_EQ(Method1Tag(4.5, 100, true), "(M1|4|100|48RGB)");  // ties to even
  EXPECT_EQ(Method1Tag(5.5, 99.5, false), "(M1|6|100|24RGB)");
  EXPECT_EQ(Method2Tag(140, 2), "(M2|140|2)");
}

TEST(ResultNaming, NumberedNames) {
  // The number goes before the last extension, or at the end when there is none.
  EXPECT_EQ(NumberedResultName("/t/photo_1.jpg", 2), "/t/photo_1_2.jpg");
  EXPECT_EQ(NumberedResultName("/t/photo_1.jpg", 13), "/t/photo_1_13.jpg");
  EXPECT_EQ(NumberedResultName("/t.d/archive.tar.png", 3), "/t.d/archive.tar_3.png");
  EXPECT_EQ(NumberedResultName("/t.d/plain", 2), "/t.d/plain_2");
}

TEST(ResultNaming, EarlierResultsAndSafeNameParts) {
  struct Case {
    const char* name;
    bool earlier;
  };
  // The base name must end in exactly one of the suffixes and have something before it. The
  // extension's case does not matter, and a name without an extension still counts.
  for (const Case& c : {Case{"beach_1.jpg", true}, Case{"beach_2.TIFF", true}, Case{"beach.jpg", false},
                        Case{"_1.jpg", false}, Case{"beach_12.jpg", false}, Case{"x/beach_1", true}})
    EXPECT_EQ(IsEarlierResult(c.name, "_1", "_2"), c.earlier) << c.name;
  // Empty suffixes never mark a file as an earlier result.
  EXPECT_FALSE(IsEarlierResult("beach.jpg", "", ""));
  for (const char* ok : {"", "_1", "-v2", "jpg", "tiff", "a.b"}) EXPECT_TRUE(IsSafeNamePart(ok)) << ok;
  // Any separator, or ".." anywhere in the part, is refused. A single dot is allowed.
  for (const char* bad : {"/", "a/b", "..", "_..", "a\\b"}) EXPECT_FALSE(IsSafeNamePart(bad)) << bad;
  // The length 3 keeps the embedded NUL, which a C string would cut off.
  EXPECT_FALSE(IsSafeNamePart(std::string("a\0b", 3)));
}

// Choosing a folder sets it as the source and asks whether the results should go into its
// "enhanced" subfolder. Yes (0) sets the target there and no (1) keeps the old target, and the
// subfolder exists afterwards.
TEST(ChooseSourceFolder, OffersTheSubfolderAndKeepsTheOldTargetOnNo) {
  TempDir dir;
  const std::string chosen = dir.Folder("photos");
  struct Case {
    int answer;
    std::string target;
  };
  for (const Case& c : {Case{0, chosen + "/enhanced"}, Case{1, "/old/target"}}) {
    SessionSettings s;
    s.trgtPath = "/old/target";
    ScriptedInteraction ui({c.answer});
    ChooseSourceFolder(s, chosen, "/opt/velmora/", ui);
    EXPECT_EQ(s.srcePath, chosen);
    EXPECT_EQ(s.trgtPath, c.target);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "do you want to save the processed images in:\r\n" + chosen + "/enhanced");
    EXPECT_EQ(ui.boxes[0].buttons, (std::vector<std::string>{"yes", "no"}));
  }
  EXPECT_TRUE(DirectoryExists(chosen + "/enhanced"));

  SessionSettings off;
  // With doSubFolder off there is no question, and the existing target folder is created.
  off.options.doSubFolder = false;
  off.trgtPath = dir / "t";
  ScriptedInteraction ui;
  ChooseSourceFolder(off, chosen, "/opt/velmora/", ui);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(DirectoryExists(dir / "t"));
}

}  // namespace
}  // namespace velmora
