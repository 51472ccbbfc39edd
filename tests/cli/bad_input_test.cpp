// Bad input as a user meets it: each row an input, the command and the exact
// outcome (exit status and every line on stderr). Every row also checks that no
// file the user had is changed and that no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "imaging/image_io.h"
#include "support/config.h"
#include "support/files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;

// kind 0 gives a gradient with a small repeating pattern, kind 1 all zeros, and kind 2 all 255.
// std::max(1, ...) keeps a zero width or height from dividing by zero. At x=0, y=0, c=0 the value
// is 50.
TIEBitmap Picture(int w, int h, int kind = 0) {
  TIEBitmap b(w, h, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        int v = 50 + (x * 150) / std::max(1, w) + (y * 40) / std::max(1, h) + ((x * 7 + y * 13 + c * 5) % 23);
        if (kind == 1) v = 0;
        if (kind == 2) v = 255;
        b.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(v);
      }
  return b;
}

// Reads a whole file into a byte string, so the damage helpers can edit its bytes and write them
// back.
std::string Bytes(const std::string& path) { return ReadAll(path); }
// Writes bytes in binary mode and replaces any earlier contents of the file.
void Put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
// Most significant byte first. For example, 40000 = 0x00009C40 is stored as 00 00 9C 40.
void Put32BE(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// One row: `make` writes the inputs into the folder; arguments name them through "@/".
struct Row {
  // The test instance name, used by both instantiations below.
  const char* name;
  std::function<void(const std::string& dir)> make;
  std::vector<std::string> args;
  // Expected exit status. Run reports 128 plus the signal number if the program was killed, and
  // 127 if it could not be started.
  int status;
  std::string err;            // all of stderr, "@/" standing for the folder
  long fileLimit = -1;        // RLIMIT_FSIZE in bytes for the run (a full disk); -1: none
  bool unprivileged = false;  // meaningful only where permissions hold (not for root)
  // Files beside the program (its settings): the row runs a copy of the program in
  // a folder of its own, which "%/" stands for in `err`.
  std::function<void(const std::string& programDir)> beside = {};
  std::vector<std::string> created =
      {};  // with `beside`: the files the run adds to the folder, in name order
};

class BadInput : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::FindCli(binary_)); }

  // Runs the program in a child process whose stdin and stdout go to /dev/null and whose stderr
  // goes to a file. Every "@/" at the start of an argument is replaced by the input folder.
  test::CliRun Run(const Row& row, const std::string& dir, const fs::path& program) {
    std::vector<std::string> args;
    for (std::string a : row.args) {
      // Only the '@' is replaced, so "@/t.jpg" becomes the folder followed by "/t.jpg".
      if (a.rfind("@/", 0) == 0) a = dir + a.substr(1);
      args.push_back(a);
    }
    // The stderr file sits in the scratch folder, outside the input folder, so it never shows up
    // in the snapshots.
    const std::string err = dir + "/../stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (row.fileLimit >= 0) {
        // With SIGXFSZ ignored, a write past the size limit fails with an error the program can
        // report, instead of the process being killed.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(row.fileLimit), static_cast<rlim_t>(row.fileLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only if execv fails; _exit skips the child's copy of the test's cleanup.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    test::CliRun r;
    // A normal exit gives its code; death by a signal is mapped to 128 plus the signal number.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = ReadAll(err);
    return r;
  }

  fs::path binary_;
  test::TempDir scratch_;
};

// Maps the full path of every regular file under dir, at any depth, to its bytes. Folders and
// pipes are not recorded.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = ReadAll(e.path().string());
  return files;
}

TEST_P(BadInput, ExactOutcomeAndNothingDamaged) {
  const Row& row = GetParam();
  // Root ignores permission bits, so rows that depend on them cannot fail the way they should.
  if (row.unprivileged && ::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  const std::string dir = scratch_.path() + "/in";
  fs::create_directories(dir);
  row.make(dir);
  fs::path program = binary_;
  const std::string programDir = scratch_.path() + "/program";
  if (row.beside) {
    fs::create_directories(programDir);
    // The copy runs from its own folder, so the settings that `beside` writes there are the ones
    // it finds.
    for (const char* file : {"velmora-cli", "imageio.so"})
      fs::copy_file(binary_.parent_path() / file, fs::path(programDir) / file);
    program = fs::path(programDir) / "velmora-cli";
    row.beside(programDir);
  }
  // Snapshots are taken after all inputs exist, so only the run's own changes show up in the
  // comparison.
  auto before = Snapshot(dir);
  if (row.beside) before.merge(Snapshot(programDir));
  const test::CliRun r = Run(row, dir, program);
  std::string expected = row.err;
  // Only the marker's first character is replaced, keeping the slash: "@/t.jpg" becomes dir +
  // "/t.jpg". The same holds for "%/" on the next line.
  for (std::size_t at; (at = expected.find("@/")) != std::string::npos;) expected.replace(at, 1, dir);
  for (std::size_t at; (at = expected.find("%/")) != std::string::npos;) expected.replace(at, 1, programDir);
  EXPECT_EQ(r.status, row.status) << r.err;
  EXPECT_EQ(r.err, expected);
  // Every file that was there is unchanged, and nothing hidden was left behind.
  auto after = Snapshot(dir);
  // Only files in the input folder are counted as created; the program folder is merged in
  // afterwards. The map is ordered, so the list comes out in name order.
  std::vector<std::string> created;
  for (const auto& [path, bytes] : after)
    if (!before.count(path)) created.push_back(path.substr(dir.size() + 1));
  if (row.beside) after.merge(Snapshot(programDir));
  // Every file that existed before must still exist with identical bytes, including files inside
  // folders the program stumbled on.
  for (const auto& [path, bytes] : before) {
    const auto it = after.find(path);
    ASSERT_NE(it, after.end()) << path;
    EXPECT_TRUE(it->second == bytes) << path;
  }
  // A file whose name begins with a dot counts as a temporary left behind, wherever it lies.
  for (const auto& [path, bytes] : after)
    EXPECT_NE(fs::path(path).filename().string().front(), '.') << "left behind: " << path;
  if (row.beside) {
    EXPECT_EQ(created, row.created);
  }
}

// Inputs --------------------------------------------------------------------------

void Save(const std::string& path, const TIEBitmap& b) { SaveImageFile(path, b, ImageParams{}); }

// Saves a plain Picture under the given name; the extension chooses the format.
std::function<void(const std::string&)> Image(const std::string& name, int w, int h, int kind = 0) {
  return [=](const std::string& dir) { Save(dir + "/" + name, Picture(w, h, kind)); };
}

// The first `keep` bytes of a picture saved in the format of `name`.
std::function<void(const std::string&)> Truncated(const std::string& name, std::size_t keep) {
  // The picture is saved first, then cut down to the first keep bytes. A keep larger than the file
  // leaves it whole.
  return [=](const std::string& dir) {
    Save(dir + "/" + name, Picture(200, 150));
    Put(dir + "/" + name, Bytes(dir + "/" + name).substr(0, keep));
  };
}

// Every 97th byte from `from` on inverted.
std::function<void(const std::string&)> Flipped(const std::string& name, std::size_t from) {
  // Bitwise inversion starts at from and then repeats every 97 bytes. For "f.png" from 9 that
  // means bytes 9, 106, 203 and so on. from is chosen so the file's first bytes stay intact.
  return [=](const std::string& dir) {
    Save(dir + "/" + name, Picture(200, 150));
    std::string b = Bytes(dir + "/" + name);
    for (std::size_t i = from; i < b.size(); i += 97) b[i] = static_cast<char>(~b[i]);
    Put(dir + "/" + name, b);
  };
}

// The middle third of a noisy picture's coded data garbled: a decoder that
// checks its entropy coding finds the damage.
std::function<void(const std::string&)> Garbled(const std::string& name) {
  // Noisy pixels keep the encoded data large, so the garbled middle third falls inside the coded
  // data and not just the headers.
  return [=](const std::string& dir) {
    TIEBitmap noise(200, 150, TIEPixelFormat::ie24RGB);
    // 600 bytes per row are 200 pixels of 3 channels each.
    for (int y = 0; y < 150; ++y)
      for (int i = 0; i < 600; ++i)
        noise.ScanLine(y)[i] = static_cast<std::uint8_t>((i * 7919u + y * 104729u) >> 3);
    Save(dir + "/" + name, noise);
    std::string b = Bytes(dir + "/" + name);
    // XOR with 0x5A over [size/3, 2*size/3) changes every byte in that range while keeping the
    // file length.
    for (std::size_t i = b.size() / 3; i < b.size() * 2 / 3; ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
    Put(dir + "/" + name, b);
  };
}

// A PNG whose header claims w x h (checksum kept valid).
std::function<void(const std::string&)> PngClaiming(std::uint32_t w, std::uint32_t h) {
  // Follows the PNG layout: an 8-byte signature, the IHDR length at 8, its type at 12, then width
  // at 16 and height at 20.
  return [=](const std::string& dir) {
    Save(dir + "/claim.png", Picture(16, 16));
    std::string b = Bytes(dir + "/claim.png");
    Put32BE(b, 16, w);
    Put32BE(b, 20, h);
    // The CRC covers the 4 type bytes and 13 data bytes (17 bytes from offset 12) and sits right
    // after them at 29. The file then fails on its claimed size, not on a bad checksum.
    Put32BE(b, 29, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17)));
    Put(dir + "/claim.png", b);
  };
}

// A BMP whose header claims w x h.
std::function<void(const std::string&)> BmpClaiming(std::int32_t w, std::int32_t h) {
  // Width and height go into the info header at offsets 18 and 22. In BMP a negative height means
  // rows are stored top-down.
  return [=](const std::string& dir) {
    Save(dir + "/claim.bmp", Picture(16, 16));
    std::string b = Bytes(dir + "/claim.bmp");
    std::memcpy(b.data() + 18, &w, 4);
    std::memcpy(b.data() + 22, &h, 4);
    Put(dir + "/claim.bmp", b);
  };
}

// The program's settings file as the window saves it (scrambled), from its lines.
void PutSettings(const std::string& programDir, std::string text) {
  // The text is scrambled in place with the settings seed before writing, so the file has the form
  // the window saves.
  ScrambleBuffer(text, kSettingsScrambleSeed);
  Put(programDir + "/velmora.wxc", text);
}
// Wraps PutSettings as a `beside` step for a row.
std::function<void(const std::string&)> Settings(const std::string& text) {
  return [=](const std::string& programDir) { PutSettings(programDir, text); };
}

// An RLE8 BMP of `w` x 32767 pixels whose few bytes of data end after the bottom row.
std::function<void(const std::string&)> TinyRle(std::int32_t w) {
  // A 54-byte header followed by a zeroed 1024-byte palette, then six bytes of RLE8 data. The
  // header claims 32767 rows that those bytes cannot fill.
  return [=](const std::string& dir) {
    std::string b(54 + 1024, '\0');
    const std::string pixels = {'\xff', '\x09', 0, 0, 0, 1};
    const std::int32_t h = 32767;
    // fileSize is 1078 + 6 = 1084, and the pixel data starts at offset 1078, right after the
    // palette.
    const std::uint32_t fileSize = static_cast<std::uint32_t>(b.size() + pixels.size()), offset = 54 + 1024;
    // info is the size of the info header. rle8 is written into the compression field, and
    // imageSize holds only the six data bytes.
    const std::uint32_t info = 40, rle8 = 1, imageSize = static_cast<std::uint32_t>(pixels.size());
    const std::uint16_t planes = 1, bits = 8;
    b[0] = 'B', b[1] = 'M';
    std::memcpy(b.data() + 2, &fileSize, 4);
    std::memcpy(b.data() + 10, &offset, 4);
    std::memcpy(b.data() + 14, &info, 4);
    std::memcpy(b.data() + 18, &w, 4);
    std::memcpy(b.data() + 22, &h, 4);
    std::memcpy(b.data() + 26, &planes, 2);
    std::memcpy(b.data() + 28, &bits, 2);
    std::memcpy(b.data() + 30, &rle8, 4);
    std::memcpy(b.data() + 34, &imageSize, 4);
    Put(dir + "/rle.bmp", b + pixels);
  };
}

// Shared starts and ends of expected messages. kTooSmallGrid is followed by the largest usable
// cell width, and kNoCellWidth follows "the image (w x h)".
const std::string kLoad = "velmora-cli: Unable to load image: ";
const std::string kTooSmallGrid = "velmora-cli: not enough grid cells,\nmax cell width:";
const std::string kNoCellWidth =
    " is too small for any cell width: method 1 needs more than 60 pixels in both directions\n";
const std::string kInvalidHistogram =
    "velmora-cli: 111 invalid histogram\nvelmora-cli: hint: a region holds only very dark or very bright "
    "pixels "
    "(black borders, for example); fewer regions (--regions) may help\n";
// The error for a save stopped by the row's file size limit; "@/" is filled in by the test.
std::string FullDisk(const std::string& name) {
  return "velmora-cli: Unable to save image: " + name + " (Cannot create file: @/" + name +
         ". (Systemerror: File too large))\n";
}

// Fields in order: name, make, args, status, err, fileLimit, unprivileged. The full-disk rows
// limit files to 20000 bytes, or 2000 for JPEG XL.
const Row kRows[] = {
    // Zero-byte, truncated and damaged files of every format.
    {"EmptyJpeg",
     [](const std::string& d) { Put(d + "/empty.jpg", ""); },
     {"enhance", "@/empty.jpg", "-o", "@/out.png"},
     1,
     kLoad + "empty.jpg (the file is empty)\n"},
    {"TruncatedJpeg",
     Truncated("t.jpg", 400),
     {"enhance", "@/t.jpg", "-o", "@/out.png"},
     1,
     kLoad + "t.jpg (damaged JPEG data (Premature end of JPEG file))\n"},
    {"TruncatedPng",
     Truncated("t.png", 400),
     {"enhance", "@/t.png", "-o", "@/out.png"},
     1,
     kLoad + "t.png (damaged PNG data (a chunk claims more bytes than the file holds))\n"},
    {"TruncatedTiff",
     Truncated("t.tif", 400),
     {"enhance", "@/t.tif", "-o", "@/out.png"},
     1,
     kLoad + "t.tif (cannot open the TIFF file (Can not read TIFF directory count))\n"},
    {"TruncatedBmp",
     Truncated("t.bmp", 400),
     {"enhance", "@/t.bmp", "-o", "@/out.png"},
     1,
     kLoad + "t.bmp (BMP image truncated: the pixel data is incomplete.)\n"},
    {"TruncatedWebp",
     Truncated("t.webp", 400),
     {"enhance", "@/t.webp", "-o", "@/out.png"},
     1,
     kLoad + "t.webp (damaged WebP data (the file is truncated))\n"},
    {"TruncatedAvif",
     Truncated("t.avif", 400),
     {"enhance", "@/t.avif", "-o", "@/out.png"},
     1,
     kLoad +
         "t.avif (damaged HEIF data (Invalid input: Unexpected end of file: Extent in iloc box references "
         "data outside of file bounds (points to file position 270)))\n"},
    {"TruncatedJxl",
     Truncated("t.jxl", 400),
     {"enhance", "@/t.jxl", "-o", "@/out.png"},
     1,
     kLoad + "t.jxl (damaged JPEG XL data (the file is truncated))\n"},
    // libjxl traces such damage on stderr; only our line may reach the user.
    {"GarbledJxl",
     Garbled("g.jxl"),
     {"enhance", "@/g.jxl", "-o", "@/out.png"},
     1,
     kLoad + "g.jxl (damaged JPEG XL data (the decoder refused it))\n"},
    {"FlippedJpeg",
     Flipped("f.jpg", 3),
     {"enhance", "@/f.jpg", "-o", "@/out.png"},
     1,
     kLoad + "f.jpg (damaged JPEG data (Unsupported marker type 0x1f))\n"},
    {"FlippedPng",
     Flipped("f.png", 9),
     {"enhance", "@/f.png", "-o", "@/out.png"},
     1,
     kLoad + "f.png (damaged PNG data (a chunk claims more bytes than the file holds))\n"},
    {"FlippedTiff",
     Flipped("f.tif", 2),
     {"enhance", "@/f.tif", "-o", "@/out.png"},
     1,
     kLoad + "f.tif (unknown file format)\n"},
    {"FlippedBmp", Flipped("f.bmp", 2), {"enhance", "@/f.bmp", "-o", "@/out.png"}, 1, kTooSmallGrid + "24\n"},
    {"TextFileNamedJpeg",
     [](const std::string& d) { Put(d + "/notes.jpg", "shopping list\n"); },
     {"enhance", "@/notes.jpg", "-o", "@/out.png"},
     1,
     kLoad + "notes.jpg (unknown file format)\n"},
    {"FolderNamedJpeg",
     [](const std::string& d) { fs::create_directory(d + "/dir.jpg"); },
     {"enhance", "@/dir.jpg", "-o", "@/out.png"},
     1,
     kLoad + "dir.jpg (this is a folder, not a file)\n"},
    {"PipeNamedJpeg",
     [](const std::string& d) { mkfifo((d + "/pipe.jpg").c_str(), 0600); },
     {"enhance", "@/pipe.jpg", "-o", "@/out.png"},
     1,
     kLoad + "pipe.jpg (not a regular file)\n"},

    // Headers claiming more than 32767 pixels, or billions.
    {"PngClaimingMoreThan32767",
     PngClaiming(40000, 10),
     {"enhance", "@/claim.png", "-o", "@/out.png"},
     1,
     kLoad + "claim.png (damaged PNG data (Invalid IHDR data))\n"},
    {"PngClaimingBillions",
     PngClaiming(2000000000, 2000000000),
     {"enhance", "@/claim.png", "-o", "@/out.png"},
     1,
     kLoad + "claim.png (damaged PNG data (Invalid IHDR data))\n"},
    {"PngClaimingTooMuchForItsData",
     PngClaiming(30000, 30000),
     {"enhance", "@/claim.png", "-o", "@/out.png"},
     1,
     kLoad + "claim.png (the file is too small for the 30000 x 30000 pixels its header claims)\n"},
    {"BmpClaimingMoreThan32767",
     BmpClaiming(40000, 10),
     {"enhance", "@/claim.bmp", "-o", "@/out.png"},
     1,
     kLoad + "claim.bmp (BMP image too large: more than 32767 pixels in a direction.)\n"},
    {"RleBmpEndingLongBefore32767Rows",
     TinyRle(32767),
     {"enhance", "@/rle.bmp", "-o", "@/out.png"},
     1,
     kLoad + "rle.bmp (BMP image truncated: the pixel data is incomplete.)\n"},
    {"BmpClaimingBillions",
     BmpClaiming(2000000000, -2000000000),
     {"enhance", "@/claim.bmp", "-o", "@/out.png"},
     1,
     kLoad + "claim.bmp (BMP image too large: more than 32767 pixels in a direction.)\n"},

    // Odd sizes and plain pictures.
    {"OneRowMethod1",
     Image("row.png", 300, 1),
     {"enhance", "@/row.png", "-o", "@/out.png"},
     1,
     kTooSmallGrid + "0\nthe image (300 x 1)" + kNoCellWidth},
    {"OneColumnMethod1",
     Image("col.png", 1, 300),
     {"enhance", "@/col.png", "-o", "@/out.png"},
     1,
     kTooSmallGrid + "0\nthe image (1 x 300)" + kNoCellWidth},
    {"OneRowMethod2",
     Image("row.png", 300, 1),
     {"enhance", "--method", "2", "@/row.png", "-o", "@/out.png"},
     0,
     ""},
    {"SmallerThanACell",
     Image("tiny.png", 8, 8),
     {"enhance", "--cell-width", "10", "@/tiny.png", "-o", "@/out.png"},
     1,
     kTooSmallGrid + "1\nthe image (8 x 8)" + kNoCellWidth},
    {"AllBlackMethod1",
     Image("black.png", 200, 150, 1),
     {"enhance", "--cell-width", "20", "@/black.png", "-o", "@/out.png"},
     0,
     ""},
    {"AllWhiteMethod1",
     Image("white.png", 200, 150, 2),
     {"enhance", "--cell-width", "20", "@/white.png", "-o", "@/out.png"},
     0,
     ""},
    {"AllBlackMethod2",
     Image("black.png", 200, 150, 1),
     {"enhance", "--method", "2", "@/black.png", "-o", "@/out.png"},
     1,
     kInvalidHistogram},
    {"AllWhiteMethod2",
     Image("white.png", 200, 150, 2),
     {"enhance", "--method", "2", "@/white.png", "-o", "@/out.png"},
     1,
     kInvalidHistogram},

    // Masks of the wrong size or with too many colours.
    {"MaskOfTheWrongSize",
     [](const std::string& d) {
       // The mask is one pixel narrower than the picture and all black (kind 1).
       Save(d + "/p.png", Picture(200, 150));
       Save(d + "/mask.png", Picture(199, 150, 1));
     },
     {"enhance", "--method", "2", "--mask", "@/mask.png", "@/p.png", "-o", "@/out.png"},
     1,
     "velmora-cli: 314 mask dimensions do not comply with original dimensions. (mask: 199 x 150, original: "
     "200 x 150)\n"},
    {"MaskWithElevenColours",
     [](const std::string& d) {
       // Only the red channel is set, to 20*(x/19). For x from 0 to 199 that gives 11 values, 0 to
       // 200, which is one more region than the message allows.
       Save(d + "/p.png", Picture(200, 150));
       TIEBitmap m(200, 150, TIEPixelFormat::ie24RGB);
       for (int y = 0; y < 150; ++y)
         for (int x = 0; x < 200; ++x) m.ScanLine(y)[3 * x] = static_cast<std::uint8_t>(20 * (x / 19));
       Save(d + "/mask.png", m);
     },
     {"enhance", "--method", "2", "--mask", "@/mask.png", "@/p.png", "-o", "@/out.png"},
     1,
     "velmora-cli: mask contains more then 10 regions (11).\nare you sure you want to use it?\n"},

    // Names: non-ASCII and long.
    {"NonAsciiName",
     Image("Bücher_Été_夏.png", 120, 90),
     {"enhance", "--cell-width", "10", "@/Bücher_Été_夏.png", "-o", "@/Ergebnis_Été.jpg"},
     0,
     ""},
    {"LongName",
     Image(std::string(200, 'n') + ".png", 120, 90),
     {"enhance", "--cell-width", "10", "@/" + std::string(200, 'n') + ".png", "-o",
      "@/" + std::string(240, 'o') + ".png"},
     0,
     ""},
    {"NameTooLongForTheFileSystem",
     Image("p.png", 120, 90),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/" + std::string(300, 'o') + ".png"},
     1,
     "velmora-cli: Unable to save image: " + std::string(300, 'o') + ".png (Cannot create file: @/" +
         std::string(300, 'o') + ".png. (Systemerror: File name too long))\n"},

    // A full disk while saving, for every output format, and a folder in the way of the rename.
    {"FullDiskJpeg",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.jpg"},
     1,
     FullDisk("out.jpg"),
     20000},
    {"FullDiskPng",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.png"},
     1,
     FullDisk("out.png"),
     20000},
    {"FullDiskTiff",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.tif"},
     1,
     FullDisk("out.tif"),
     20000},
    {"FullDiskBmp",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.bmp"},
     1,
     FullDisk("out.bmp"),
     20000},
    {"FullDiskWebp",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.webp"},
     1,
     FullDisk("out.webp"),
     20000},
    {"FullDiskAvif",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.avif"},
     1,
     FullDisk("out.avif"),
     20000},
    {"FullDiskJxl",
     Image("p.png", 400, 300),
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.jxl"},
     1,
     FullDisk("out.jxl"),
     2000},
    {"FolderInTheWayOfTheResult",
     [](const std::string& d) {
       // A folder sits where the result should go, with a file inside that must survive unchanged.
       Save(d + "/p.png", Picture(120, 90));
       fs::create_directories(d + "/out.png/inside");
       Put(d + "/out.png/inside/keep.txt", "kept");
     },
     {"enhance", "--cell-width", "10", "@/p.png", "-o", "@/out.png"},
     1,
     "velmora-cli: Unable to save image: out.png (Cannot create file: @/out.png. (Systemerror: Is a "
     "directory))\n"},

    // The batch: a target that is a file, and a read-only target folder.
    {"TargetIsAFile",
     [](const std::string& d) {
       // The batch target is a plain file; the expected message shows its path with a trailing
       // slash.
       Save(d + "/a.png", Picture(120, 90));
       Put(d + "/target.txt", "a file");
     },
     {"batch", "-q", "--cell-width", "10", "@/", "@/target.txt"},
     1,
     "velmora-cli: invalid target path,@/target.txt/\nplease select a valid directory first.\n"},
    {"ReadOnlyTargetFolder",
     [](const std::string& d) {
       // Mode 0500 lets the owner read and enter the folder but not write to it. The row is marked
       // unprivileged, so it is skipped for root.
       Save(d + "/a.png", Picture(120, 90));
       fs::create_directory(d + "/ro");
       chmod((d + "/ro").c_str(), 0500);
     },
     {"batch", "-q", "--cell-width", "10", "@/", "@/ro"},
     1,
     "velmora-cli: [a.png]: Unable to save image: a_1.jpg (Cannot create file: @/ro/a_1.jpg. (Systemerror: "
     "Permission denied))\nvelmora-cli: 1 of 1 files processed, 0 results written, 1 errors\n",
     -1,
     true},
};

// The user's settings (beside the program here) as a crash, a disk error or a
// curious user leave them: the batch runs with what can be read, says what could
// not and never changes the file.
const std::string kBatchOk = "velmora-cli: 1 of 1 files processed, 1 results written, 0 errors\n";
// Each iteration adds two bytes, so the result is exactly `megabytes` MiB. For 20 that is 20971520
// bytes, well above the 1 MB limit in the expected message.
std::string BlankLines(std::size_t megabytes) {
  std::string lines;
  for (std::size_t i = 0; i < (megabytes << 20) / 2; ++i) lines += "\r\n";
  return lines;
}

// These rows write settings beside a copy of the program. The expected results show how each
// damaged file is read: in "SettingsSameKeyTwice" the first value of a repeated key wins, giving
// suffix _first and format png.
const Row kSettingsRows[] = {
    {"SettingsGarbage",
     Image("a.png", 120, 90),
     {"batch", "-q", "--cell-width", "10", "@/", "@/out"},
     0,
     "velmora-cli: settings %/velmora.wxc: JpgQuality: \"loud\" is not a valid integer value\n" + kBatchOk,
     -1,
     false,
     Settings("Grüße\r\n= = =\r\nJpgQuality = loud\r\nMethod1Ext\r\n\r\n"),
     {"out/a_1.jpg"}},
    {"SettingsBinaryJunk",
     Image("a.png", 120, 90),
     {"batch", "-q", "--cell-width", "10", "@/", "@/out"},
     0,
     kBatchOk,
     -1,
     false,
     [](const std::string& d) {
       // 5000 bytes of (i*7919)%256 are written without scrambling. The expected stderr is just
       // the batch summary, so no warning is expected for them.
       std::string junk;
       for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
       Put(d + "/velmora.wxc", junk);
     },
     {"out/a_1.jpg"}},
    {"SettingsSameKeyTwice",
     Image("a.png", 120, 90),
     {"batch", "-q", "--cell-width", "10", "@/", "@/out"},
     0,
     kBatchOk,
     -1,
     false,
     Settings("Method1Ext = _first\r\nTrgtFormat = png\r\nMethod1Ext = _second\r\nTrgtFormat = bmp\r\n"),
     {"out/a_first.png"}},
    {"SettingsEmptySuffixIntoTheSourceFolder",
     Image("a.png", 120, 90),
     {"batch", "-q", "--cell-width", "10", "@/", "@/"},
     1,
     "velmora-cli: an empty suffix is not allowed when the results go into the source folder: they would "
     "replace the images.\n",
     -1,
     false,
     Settings("Method1Ext = \r\n"),
     {}},
    {"SettingsOf20MegabytesOfBlankLines",
     Image("a.png", 120, 90),
     {"batch", "-q", "--cell-width", "10", "@/", "@/out"},
     0,
     "velmora-cli: settings not read, built-in defaults used: The settings file is too large (more than 1 "
     "MB): "
     "%/velmora.wxc\n" +
         kBatchOk,
     -1,
     false,
     [](const std::string& d) { PutSettings(d, BlankLines(20)); },
     {"out/a_1.jpg"}},
};

// Named from each row, so instances show up as Settings/... and Rows/...; gtest accepts only
// letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Settings, BadInput, ::testing::ValuesIn(kSettingsRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           return std::string(row.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace velmora
