// velmora-cli batch as a user runs it: exit codes, the error summary, refused
// suffixes and identical results whatever the number of jobs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/temp_dir.h"
#include "imaging/image_io.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Result of one run: the exit code, or 128 plus the signal number if the process was killed,
// together with everything it wrote to stderr.
struct Outcome {
  int status = -1;
  std::string err;
};

// Each test gets a fresh temporary folder with an "in" subfolder and runs the built velmora-cli
// binary against it.
class BatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VELMORA_BIN");
    // A missing binary makes the tests skip rather than fail, so the suite can run before the
    // command-line tool is built.
    if (bin == nullptr || !fs::exists(fs::path(bin) / "velmora-cli")) GTEST_SKIP() << "velmora-cli not built";
    binary_ = (fs::path(bin) / "velmora-cli").string();
  }

  // Forks and execs the binary with "batch" put before the given arguments. The arguments are
  // taken by value because argv needs non-const char pointers into strings that must stay alive
  // until execv.
  Outcome Run(std::vector<std::string> args) {
    // The file is truncated by every run, so err only ever holds the latest run's output.
    const std::string err = dir_ / ".stderr";
    args.insert(args.begin(), "batch");
    const pid_t pid = fork();
    if (pid == 0) {
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDWR);
      // stdin and stdout go to /dev/null and only stderr is kept. The messages and summary lines
      // the tests look for all come on stderr.
      dup2(null, 0), dup2(null, 1), dup2(e, 2);
      // argv[0] is the binary's own path and the list ends with the nullptr that execv requires.
      std::vector<char*> argv{binary_.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary_.c_str(), argv.data());
      // This is reached only if execv fails. _exit skips the parent's atexit handlers and buffered
      // streams in the child, and the test then sees status 127.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A killed child is mapped to 128 plus the signal, as shells do, so a crash never looks like
    // exit code 0, 1 or 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), test::ReadAll(err)};
  }

  // Writes a 120 x 90 RGB picture into the input folder. The seed shifts the first and third
  // channels, so each seed gives different bytes. The second channel jumps at x = 60, which gives
  // both methods an edge to work on.
  void Image(const std::string& name, int seed) {
    TIEBitmap b(120, 90, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x) {
        std::uint8_t* p = b.ScanLine(y) + 3 * x;
        // The cast wraps modulo 256. For example x = 119 and seed = 3 give 40 + 119 + 15 = 174.
        p[0] = static_cast<std::uint8_t>(40 + x + seed * 5);
        p[1] = static_cast<std::uint8_t>(x < 60 ? 40 + y : 140 + y);
        p[2] = static_cast<std::uint8_t>((x * y + seed) % 100 + 70);
      }
    SaveImageFile(in_ + "/" + name, b, ImageParams{});
  }

  // Maps each file name in the folder to its bytes, without going into subfolders. A std::map
  // compares equal regardless of directory order, which lets two runs be checked byte for byte.
  std::map<std::string, std::string> Results(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      files[e.path().filename().string()] = test::ReadAll(e.path().string());
    return files;
  }

  TempDir dir_;
  std::string binary_;
  // Members are initialised in declaration order. This one uses dir_, so it must stay below dir_.
  std::string in_ = dir_.Folder("in");
};

// The folder holds four pictures, one broken jpg and one text file, so six files in all. The five
// image files count as processed, and the four good ones give two results each, eight in all. The
// one failure makes the exit status 1.
TEST_F(BatchCli, JobsDoNotChangeTheResultsAndFailuresSetTheExitStatus) {
  for (int i = 0; i < 4; ++i) Image("p" + std::to_string(i) + ".png", i);
  dir_.Write("in/broken.jpg", "not a picture");
  dir_.Write("in/list.txt", "skipped");
  const Outcome one = Run({in_, dir_ / "one", "--method", "both", "--cell-width", "10", "--jobs", "1", "-q"});
  const Outcome two = Run({in_, dir_ / "two", "--method", "both", "--cell-width", "10", "--jobs", "2", "-q"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(one.err.find("[broken.jpg]: unable to open imagefile."), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("5 of 6 files processed, 8 results written, 1 errors"), std::string::npos)
      << one.err;
  const auto first = Results(dir_ / "one");
  EXPECT_EQ(first.size(), 8u);
  EXPECT_EQ(first.count("p0_1.jpg") + first.count("p0_2.jpg"), 2u);
  // One job and two jobs must write the same names with the same bytes.
  EXPECT_EQ(first, Results(dir_ / "two"));
}

TEST_F(BatchCli, SourcesWithOneResultNameEachKeepTheirResult) {
  Image("photo.jpg", 1);
  Image("photo.JPG", 2);
  Image("photo.png", 3);
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string(jobs) + " jobs");
    const std::string out = dir_ / ("out" + std::string(jobs));
    const Outcome r = Run({in_, out, "--cell-width", "10", "--jobs", jobs});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"velmora-cli: photo.jpg: written as photo_1_2.jpg\n",
                             "velmora-cli: photo.png: written as photo_1_3.jpg\n",
                             "3 of 3 files processed, 3 results written, 0 errors",
                             "done: 3 files, 0 errors, 2 results written under another name"})
      EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    const auto results = Results(out);
    EXPECT_EQ(results.size(), 3u);
    for (const char* name : {"photo_1.jpg", "photo_1_2.jpg", "photo_1_3.jpg"})
      EXPECT_EQ(results.count(name), 1u);
    // The first pass's results become the reference that the second pass must match.
    if (first.empty())
      first = results;
    else
      EXPECT_EQ(results, first);
  }
}

// Photos too small for the cell width are error lines, or with --fit-cell-width
// results at the largest width that fits, each said once.
TEST_F(BatchCli, PhotosTooSmallForTheCellWidthFailOrAreFitted) {
  Image("small.png", 1);  // 120 x 90: 14 is the largest width
  Image("also.png", 2);
  // Without --fit-cell-width a width that is too large is an error, so the exit status is 1.
  Outcome r = Run({in_, dir_ / "refused", "--cell-width", "20", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("small.png: not enough grid cells,"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("max cell width:14"), std::string::npos) << r.err;
  r = Run({in_, dir_ / "fitted", "--cell-width", "20", "--fit-cell-width", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"velmora-cli: small.png: cell width 20 is too large for this photo (120 x 90): used 14\n",
        "velmora-cli: also.png: cell width 20 is too large for this photo (120 x 90): used 14\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  // The fitted result records the width it actually used, 14, in its software tag.
  EXPECT_NE(ImageSoftwareText(dir_ / "fitted/small_1.jpg").find("(M1|5|14|24RGB)"), std::string::npos);
}

TEST_F(BatchCli, FormatAndSuffixesFromTheCommandLine) {
  Image("beach.png", 1);
  const Outcome r =
      Run({in_, dir_ / "out", "--format", "tiff", "--suffix1", "-grid", "--cell-width", "10", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The suffix replaces the default one and the format gives the extension.
  EXPECT_TRUE(fs::exists(dir_ / "out/beach-grid.tiff"));
}

// Each of these name parts would point outside the target folder. Each must give usage status 2,
// and the target folder must not be created.
TEST_F(BatchCli, NamePartsThatLeaveTheTargetAreUsageErrors) {
  Image("a.png", 0);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--suffix1", "/../../escape"},
                                                {"--suffix2", "..", "--method", "2"},
                                                {"--suffix1", "sub/x"},
                                                {"--format", "../jpg"}}) {
    std::vector<std::string> args{in_, dir_ / "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = Run(args);
    EXPECT_EQ(r.status, 2) << extra[1];
    EXPECT_FALSE(fs::exists(dir_ / "out")) << extra[1];
  }
  // Nothing is added to the input folder, and no file appears above the temporary folder.
  EXPECT_EQ(Results(in_).size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(dir_.path()).parent_path() / "escape_1.jpg"));
}

TEST_F(BatchCli, TheSourceFolderKeepsItsPhotographs) {
  Image("a.png", 0);
  Image("beach.png", 1);
  Image("beach_1.jpg", 2);  // an original photograph, not an earlier result
  const auto before = Results(in_);
  // An empty suffix into the source folder would give results the same names as their sources, so
  // the tool refuses before writing anything.
  Outcome r = Run({in_, in_, "--suffix1", "", "--cell-width", "10", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("an empty suffix is not allowed"), std::string::npos) << r.err;
  EXPECT_EQ(Results(in_), before);

  // With the default suffix, beach.png's result would be named beach_1.jpg, which is a source
  // photograph. That one result is refused and the other files still run.
  r = Run({in_, in_, "--cell-width", "10", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[beach.png]: result not written, it would replace the source image beach_1.jpg"),
            std::string::npos)
      << r.err;
  auto after = Results(in_);
  EXPECT_EQ(after.count("a_1.jpg"), 1u);
  // Each file that was there before must have kept its bytes.
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
}

}  // namespace
}  // namespace velmora
