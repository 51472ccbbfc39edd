/*
 * Tests how TMBitmap saves and loads by file extension: JPEG and BMP are handled directly, while
 * .rgb/.rgbe (colour) and .vqi/.vqie (grey) go through the imageio.so plug-in. The tests also
 * cover the error texts, that a failed load leaves the bitmap as it was, and how the plug-in codec
 * refuses damaged files and damaged memory blocks. Other tests exercise the plug-in loader's
 * lookup, reload, unload and failure messages. Some tests spawn copies of this test program in
 * prepared folder layouts, with a filtered environment. They check that the plug-in is taken only
 * from the program folder or from an installed prefix's lib/velmora, never from the current folder
 * or LD_LIBRARY_PATH. Colourful and SamePixels give every test a known picture and an exact
 * comparison.
 */
#include "image/mbitmap_files.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/bitmap_fixtures.h"
#include "image/imageio_abi.h"
#include "image/jpeg_codec.h"
#include "image/mbitmap.h"
#include "image/plugin_loader.h"
#include "imaging_helpers.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/language.h"

extern char** environ;

namespace velmora {
namespace {

using test::TempDir;

// Each pixel's colour is derived from its coordinates, e.g. (1, 2) gives RGB(43, 107, 71).
TMBitmap Colourful(int w, int h) {
  TMBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGBColor(x * 40 + 3, y * 50 + 7, (x + y) * 20 + 11));
  return b;
}

// Size and pixel format must match before any pixel is compared, and the first differing pixel
// ends the loop.
bool SamePixels(const TMBitmap& a, const TMBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// Decodes the whole file through ReadJpeg and returns the quality it reports in info. The sink
// hands out one reused row buffer sized width × components, so the pixels themselves are thrown
// away.
int JpegQualityOf(const std::string& path) {
  struct Sink : JpegRowSink {
    std::vector<std::uint8_t> row;
    void Begin(int w, int, int c) override { row.resize(static_cast<std::size_t>(w) * c); }
    std::uint8_t* Row(int) override { return row.data(); }
  } sink;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  JpegReadInfo info;
  ReadJpeg(f, sink, info);
  std::fclose(f);
  return info.quality;
}

// Its own text for "nothing raised": the checks below compare against it.
std::string ErrorOf(const std::function<void()>& f) { return test::ErrorOf(f, "(no error)"); }

// Extensions are matched regardless of case, FF D8 is the JPEG start marker, and 70 is the quality
// used when Quality is left alone.
TEST(TMBitmapFiles, ExtensionDispatchAndJpegQuality) {
  TempDir dir;
  const TMBitmap source = Colourful(6, 4);
  for (const char* name : {"a.jpeg", "b.JPG", "c.Jpg"}) {
    SCOPED_TRACE(name);
    source.SaveToFile(dir / name);
    const auto bytes = test::ReadBytes(dir / name);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(JpegQualityOf(dir / name), 70);
    TMBitmap loaded;
    loaded.LoadFromFile(dir / name);
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(loaded.Width(), 6);
  }
  TMBitmap q = Colourful(6, 4);
  q.Quality = 35;
  q.SaveToFile(dir / "q.jpg");
  EXPECT_EQ(JpegQualityOf(dir / "q.jpg"), 35);

  TMBitmap keep = Colourful(2, 2);
  // .jpe is not a known extension. The load error carries no path while the save errors do, a
  // failed save creates no file, and keep's picture stays unchanged.
  EXPECT_EQ(ErrorOf([&] { keep.LoadFromFile(dir / "x.jpe"); }), "unknown FileFormat");
  EXPECT_EQ(ErrorOf([&] { keep.SaveToFile(dir / "x.jpe"); }), "unknown FileFormat: " + dir / "x.jpe");
  EXPECT_EQ(ErrorOf([&] { keep.SaveToFile(dir / "noext"); }), "unknown FileFormat: " + dir / "noext");
  EXPECT_TRUE(SamePixels(keep, Colourful(2, 2)));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.jpe"));
}

TEST(TMBitmapFiles, BmpRoundTripAndGreyJpegArrivesAsColour) {
  TempDir dir;
  const TMBitmap source = Colourful(7, 5);
  source.SaveToFile(dir / "a.Bmp");
  TMBitmap loaded;
  loaded.LoadFromFile(dir / "a.Bmp");
  EXPECT_TRUE(SamePixels(loaded, source));

  TMBitmap grey = Colourful(7, 5);
  // Saving a pf8bit picture as JPEG still loads back as pf24bit.
  grey.SetPixelFormat(TPixelFormat::pf8bit);
  grey.Quality = 100;
  grey.SaveToFile(dir / "g.jpg");
  loaded.LoadFromFile(dir / "g.jpg");
  EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf24bit);

  // A damaged JPEG fails and the bitmap keeps its picture.
  auto bytes = test::ReadBytes(dir / "g.jpg");
  // Cutting off the second half of the file makes the decode fail, which must raise Exception and
  // leave keep as it was.
  bytes.resize(bytes.size() / 2);
  test::WriteAll(dir / "cut.jpg", bytes);
  TMBitmap keep = Colourful(3, 3);
  EXPECT_THROW(keep.LoadFromFile(dir / "cut.jpg"), Exception);
  EXPECT_TRUE(SamePixels(keep, Colourful(3, 3)));
}

TEST(TMBitmapFiles, PluginFormatsRoundTrip) {
  TempDir dir;
  const TMBitmap colour = Colourful(9, 6);
  TMBitmap grey = colour;
  grey.SetPixelFormat(TPixelFormat::pf8bit);
  for (const char* name : {"c.rgb", "c.RGBE"}) {
    SCOPED_TRACE(name);
    colour.SaveToFile(dir / name);
    TMBitmap loaded;
    loaded.LoadFromFile(dir / name);
    // Colour plug-in formats must round-trip exactly, pixel for pixel.
    EXPECT_TRUE(SamePixels(loaded, colour));  // the plug-in got the 24-bit picture
  }
  for (const char* name : {"g.vqi", "g.VQIE"}) {
    SCOPED_TRACE(name);
    colour.SaveToFile(dir / name);  // converted to grey on the way
    TMBitmap loaded;
    loaded.LoadFromFile(dir / name);
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf8bit);
    // The grey made by the plug-in path must match exactly the grey that SetPixelFormat(pf8bit)
    // makes.
    EXPECT_TRUE(SamePixels(loaded, grey));
  }
  // Size: a 20-byte header plus one byte per pixel, 20 + 54 = 74 bytes.
  EXPECT_EQ(test::ReadBytes(dir / "g.vqi").size(), 20u + 9 * 6);
  EXPECT_EQ(std::memcmp(test::ReadBytes(dir / "c.rgb").data(), "VQIC", 4), 0);
}

TEST(TMBitmapFiles, ExchangeImageIsGreyOnlyForGreyFormats) {
  const TMBitmap colour = Colourful(5, 3);
  const auto bitsOf = [](const std::string& bmp) { return bmp[28] | (bmp[29] << 8); };
  EXPECT_EQ(bitsOf(PluginExchangeImage(colour, "/x/a.vqie")), 8);
  EXPECT_EQ(bitsOf(PluginExchangeImage(colour, "/x/a.VQI")), 8);
  EXPECT_EQ(bitsOf(PluginExchangeImage(colour, "/x/a.rgb")), 24);
  EXPECT_EQ(bitsOf(PluginExchangeImage(colour, "/x/a.rgbe")), 24);
  // Pure red becomes grey 53 (21 * 255 / 100, truncated).
  TMBitmap red(1, 1, TPixelFormat::pf24bit);
  red.SetPixel(0, 0, RGBColor(255, 0, 0));
  const std::string bmp = PluginExchangeImage(red, "r.vqi");
  const std::uint32_t offset = static_cast<std::uint8_t>(bmp[10]) | (static_cast<std::uint8_t>(bmp[11]) << 8);
  EXPECT_EQ(static_cast<std::uint8_t>(bmp[offset]), 53);
}

// The module handle is a local and is discarded, so only the returned function table stays in use.
const ImageioTable& LoadCodec() {
  ModuleHandle module = nullptr;
  return *static_cast<const ImageioTable*>(LoadPlugin(kCodecLibrary, "", nullptr, module));
}

TEST(ImageioPlugin, RejectsDamagedFilesWithoutLargeAllocations) {
  TempDir dir;
  const ImageioTable& codec = LoadCodec();
  // Builds a 20-byte header: a 4-byte signature, byte 4 set to 1, byte 5 the packing, then width,
  // height and payload length as little-endian 32-bit values at offsets 8, 12 and 16.
  auto header = [](const char* sig, int packing, std::uint32_t w, std::uint32_t h, std::uint32_t payload) {
    std::vector<std::uint8_t> b(20, 0);
    std::memcpy(b.data(), sig, 4);
    b[4] = 1, b[5] = static_cast<std::uint8_t>(packing);
    for (int i = 0; i < 4; ++i) {
      b[8 + i] = static_cast<std::uint8_t>(w >> (8 * i));
      b[12 + i] = static_cast<std::uint8_t>(h >> (8 * i));
      b[16 + i] = static_cast<std::uint8_t>(payload >> (8 * i));
    }
    return b;
  };
  auto withPayload = [](std::vector<std::uint8_t> b, std::size_t n, std::uint8_t v = 7) {
    b.insert(b.end(), n, v);
    return b;
  };
  // Each case must fail, with an error naming the file. For example, cut.rgb needs 4 × 4 × 3 = 48
  // bytes but only 20 follow, extra.vqi has 9 bytes where 2 × 2 needs 4, and bomb.vqie claims
  // 32767 × 32767 (about 1.07 billion pixels) from a 16-byte payload.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty.vqi", {}},
      {"short.vqi", {'V', 'Q', 'I', 'G', 1}},
      {"wide.vqi", withPayload(header("VQIG", 0, 40000, 1, 40000), 40000)},
      {"zero.rgb", header("VQIC", 0, 0, 5, 0)},
      {"cut.rgb", withPayload(header("VQIC", 0, 4, 4, 48), 20)},
      {"extra.vqi", withPayload(header("VQIG", 0, 2, 2, 4), 9)},
      {"sig.vqi", withPayload(header("ABCD", 0, 2, 2, 4), 4)},
      {"bomb.vqie", withPayload(header("VQIG", 1, 32767, 32767, 16), 16)},
      {"junk.vqie", withPayload(header("VQIG", 1, 10, 10, 40), 40, 0xAB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteAll(dir / c.name, c.bytes);
    TMBitmap keep = Colourful(2, 2);
    const std::string error = ErrorOf([&] { keep.LoadFromFile(dir / c.name); });
    EXPECT_NE(error, "(no error)");
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_TRUE(SamePixels(keep, Colourful(2, 2)));
  }
  // A file that does not exist must raise an error too.
  EXPECT_NE(ErrorOf([&] { Colourful(2, 2).LoadFromFile(dir / "missing.rgb"); }), "(no error)");

  // Colour handed straight to a grey format is refused: converting is the caller's job.
  std::stringstream bmp;
  Colourful(3, 3).SaveToStream(bmp);
  const std::string image = bmp.str();
  // The bitmap's stream form is copied into a MemBlock, since the codec's write entry takes a
  // block, not a stream.
  MemBlock block = MemBlockAlloc(image.size());
  std::memcpy(block, image.data(), image.size());
  codec.WriteToFile(block, (dir / "direct.vqi").c_str(), "", 70);
  EXPECT_NE(codec.GetError(), 0);
  EXPECT_NE(std::string(codec.GetDetail()).find("grey"), std::string::npos);
  codec.WriteToFile(block, (dir / "direct.rgb").c_str(), "", 70);
  EXPECT_EQ(codec.GetError(), 0);
  EXPECT_STREQ(codec.GetDetail(), "");
  MemBlockFree(block);
  // A damaged block is refused, not read past its end.
  block = MemBlockAlloc(60);
  std::memcpy(block, image.data(), 60);
  codec.WriteToFile(block, (dir / "short.rgb").c_str(), "", 70);
  EXPECT_NE(codec.GetError(), 0);
  MemBlockFree(block);
}

TEST(PluginLoader, LoadFindReloadAndFailures) {
  TempDir dir;
  ModuleHandle module = nullptr;
  // Lookups ignore case and the spaces around the name: the module loaded as " imageio.so " is
  // found as "IMAGEIO.SO".
  const auto* table = static_cast<const ImageioTable*>(LoadPlugin(" imageio.so ", "", nullptr, module));
  ASSERT_NE(table, nullptr);
  ModuleHandle found = nullptr;
  EXPECT_TRUE(FindPlugin("IMAGEIO.SO", found));
  EXPECT_EQ(found, module);
  EXPECT_TRUE(PluginExists("imageio.so"));
  EXPECT_EQ(PluginPath("imageio.so"), ProgramFolder() + "imageio.so");

  // Loading a name again loads the library afresh: its state starts clean. (A
  // copy of the codec, since the codec binding keeps its own library loaded.)
  std::filesystem::copy_file(ProgramFolder() + "imageio.so", dir / "probe.so");
  // A failed read leaves an error in the plug-in's state. The second LoadPlugin of the same path
  // must give a table whose error is 0 again.
  table = static_cast<const ImageioTable*>(LoadPlugin(dir / "probe.so", "", nullptr, module));
  table->ReadFromFile((dir / "missing.rgb").c_str());
  ASSERT_NE(table->GetError(), 0);
  table = static_cast<const ImageioTable*>(LoadPlugin(dir / "probe.so", "", nullptr, module));
  EXPECT_EQ(table->GetError(), 0);
  UnloadPlugin(dir / "probe.so");

  // Unloading by a name in a different case still removes the registration.
  UnloadPlugin("imageio.SO");
  EXPECT_FALSE(FindPlugin("imageio.so", found));
  // The codec binding still works after its library's name was unloaded.
  Colourful(4, 4).SaveToFile(dir / "after.rgbe");
  TMBitmap after;
  after.LoadFromFile(dir / "after.rgbe");
  EXPECT_TRUE(SamePixels(after, Colourful(4, 4)));

  // Not a library.
  test::WriteAll(dir / "bad.so", {'n', 'o', 'p', 'e'});
  // rfind(..., 0) == 0 checks that the message starts with this text. After every failed load the
  // name must not stay registered.
  EXPECT_EQ(ErrorOf([&] {
              LoadPlugin(dir / "bad.so", "", nullptr, module);
            }).rfind("Unable to load library \"" + dir / "bad.so" + "\"", 0),
            0u);
  EXPECT_FALSE(FindPlugin(dir / "bad.so", found));
  // A library without the entry (libpng, which this program uses anyway).
  Dl_info info{};
  // dladdr finds the file of the libpng already loaded into this process, from the address of one
  // of its functions.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&png_access_version_number), &info), 0);
  EXPECT_EQ(ErrorOf([&] {
              LoadPlugin(info.dli_fname, "", nullptr, module);
            }).rfind("Library entry \"WxInitDll\" not found", 0),
            0u);
  EXPECT_FALSE(FindPlugin(info.dli_fname, found));
  // The entry declines to start.
  EXPECT_EQ(ErrorOf([&] {
              LoadPlugin("imageio.so", "version=99", nullptr, module);
            }).rfind("The plug-in library \"imageio.so\" refused to start.", 0),
            0u);
  EXPECT_FALSE(FindPlugin("imageio.so", found));
  EXPECT_FALSE(PluginExists("no-such-plugin.so"));
}

// Runs in a copy of this test program placed in a folder without the plug-in,
// started from a folder that has one and with that folder on the library path.
TEST(PluginChild, NeverPicksUpAPluginOutsideTheProgramFolder) {
  if (!std::getenv("VELMORA_PLUGIN_CHILD")) GTEST_SKIP() << "runs only as a child of PluginIsolation";
  TMBitmap b = Colourful(3, 2);
  EXPECT_EQ(ErrorOf([&] { b.SaveToFile("x.vqi"); }), "Library not found: imageio.so");
  EXPECT_EQ(ErrorOf([&] { b.LoadFromFile("x.rgbe"); }), "Library not found: imageio.so");
  EXPECT_FALSE(std::filesystem::exists("x.vqi"));
  std::ifstream maps("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  // No mapping naming imageio in /proc/self/maps shows the library was never loaded, not even
  // briefly.
  EXPECT_EQ(all.find("imageio"), std::string::npos);
  std::ofstream(std::getenv("VELMORA_PLUGIN_CHILD")) << "ran";
}

// Runs the tests of `filter` in `exe` (a copy of this program) from the folder `cwd`
// with nothing but `env` as its environment; true when it passed.
bool RunCopy(std::string exe, const std::string& filter, std::vector<std::string> env,
             const std::string& cwd) {
  // Sets the copy's permissions to owner read, write and execute so it can be started.
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  std::vector<char*> envp;
  // envp and argv point into env, exe and the local strings, all of which live until the spawn has
  // returned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filterArg = "--gtest_filter=" + filter;
  std::string quiet = "--gtest_brief=1";
  char* argv[] = {exe.data(), filterArg.data(), quiet.data(), nullptr};
  // posix_spawn takes the caller's working folder, so it is changed around the spawn and put back
  // right after, whether the spawn worked or not.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data());
  std::filesystem::current_path(previous);
  if (rc != 0) return false;
  int status = 0;
  // Passes only if the child exited normally with status 0. A skipped child also exits with 0,
  // which is why the callers check the marker.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The copied program lies in programs/ without the plug-in, while elsewhere/ holds the plug-in and
// is both the working folder and LD_LIBRARY_PATH.
TEST(PluginIsolation, CurrentFolderAndLibraryPathAreIgnored) {
  TempDir dir;
  const std::string programs = dir / "programs";
  const std::string elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(programs);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::copy_file(ProgramPath(), programs + "/test_imaging");
  std::filesystem::copy_file(ProgramFolder() + "imageio.so", elsewhere + "/imageio.so");

  const std::string marker = dir / "marker";
  EXPECT_TRUE(RunCopy(
      programs + "/test_imaging", "PluginChild.*",
      {"VELMORA_PLUGIN_CHILD=" + marker, "LD_LIBRARY_PATH=" + elsewhere, "PATH=/usr/bin:/bin"}, elsewhere));
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the child test did not run";
}

// Runs in a copy of this test program installed as <prefix>/bin/test_imaging, with
// the plug-in in <prefix>/lib/velmora/ and a language module in <prefix>/share/velmora/.
TEST(InstalledChild, FindsThePluginAndTheLanguageModule) {
  const char* marker = std::getenv("VELMORA_INSTALLED_CHILD");
  if (!marker) GTEST_SKIP() << "runs only as a child of InstalledLayout";
  // ProgramFolder ends in a slash, so for "/t/usr/bin/" the first parent_path gives "/t/usr/bin"
  // and the second gives the prefix "/t/usr".
  const std::string prefix = std::filesystem::path(ProgramFolder()).parent_path().parent_path().string();
  EXPECT_EQ(PluginPath("imageio.so"), prefix + "/lib/velmora/imageio.so");
  TMBitmap b = Colourful(3, 2);
  b.SaveToFile("x.rgbe");
  TMBitmap back;
  back.LoadFromFile("x.rgbe");
  EXPECT_TRUE(SamePixels(back, b));

  std::string code = "DEU";
  EXPECT_EQ(LanguageModuleFolder(), prefix + "/share/velmora/");
  // The translation comes from the velmora.DEU file that InstalledLayout writes.
  // SetResourceTranslations({}) then clears the translations again.
  EXPECT_TRUE(LoadLanguageModule(code));
  EXPECT_EQ(Res(rsLibraryEntryNotFound), "7 Eintrag ~ fehlt");
  SetResourceTranslations({});
  std::ofstream(marker) << "ran";
}

// Builds an installed layout under usr/ and runs the child from work/ with no LD_LIBRARY_PATH, so
// the prefix can only be found from the program's own location.
TEST(InstalledLayout, PluginAndLanguageModuleFromThePrefix) {
  TempDir dir;
  for (const char* folder : {"usr/bin", "usr/lib/velmora", "usr/share/velmora", "work"})
    std::filesystem::create_directories(dir / folder);
  std::filesystem::copy_file(ProgramPath(), dir / "usr/bin/test_imaging");
  std::filesystem::copy_file(ProgramFolder() + "imageio.so", dir / "usr/lib/velmora/imageio.so");
  std::ofstream(dir / "usr/share/velmora/velmora.DEU") << "rsLibraryEntryNotFound = \"7 Eintrag ~ fehlt\"\n";

  const std::string marker = dir / "marker";
  EXPECT_TRUE(RunCopy(dir / "usr/bin/test_imaging", "InstalledChild.*",
                      {"VELMORA_INSTALLED_CHILD=" + marker, "PATH=/usr/bin:/bin"}, dir / "work"));
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the child test did not run";
}

}  // namespace
}  // namespace velmora
