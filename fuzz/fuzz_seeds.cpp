// Writes the seed corpora: small files of our own for each fuzz target, into
// FOLDER/<target>/. Run from the build's bin folder (the plug-in lives there).
#include <libheif/heif.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "image/bmp_codec.h"
#include "image/mbitmap.h"
#include "imaging/image_io.h"
#include "support/config.h"
#include "support/files.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// Writes the bytes unchanged and replaces any file at the path; a stream that fails to open writes
// nothing and raises no error.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every byte is x * 29 + y * 53 cut to 8 bits, with x counting bytes, so byte 1 of row 1 is 82.
TIEBitmap Pattern(int w, int h) {
  TIEBitmap b(w, h, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 29 + y * 53);
  return b;
}

// One byte per pixel for pf8bit and three otherwise, each x * 37 + y * 11 cut to 8 bits; an 8-bit
// row 0 begins 0, 37, 74, 111.
TMBitmap Bitmap(int w, int h, TPixelFormat format) {
  TMBitmap b(w, h, format);
  const int bytes = format == TPixelFormat::pf8bit ? 1 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < bytes * w; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 37 + y * 11);
  return b;
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Encodes in memory with libheif's HEVC encoder; if any step fails the result is empty, and
// whatever was allocated is released on every path.
std::string HeicSeed(const TIEBitmap& picture) {
  std::string out;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
      heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                        &image)
              .code == heif_error_Ok &&
      heif_image_add_plane(image, heif_channel_interleaved, picture.Width(), picture.Height(), 8).code ==
          heif_error_Ok) {
    // The stride libheif chose may exceed three bytes per pixel, so each row is copied to its own
    // offset.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.Height(); ++y)
      std::copy_n(picture.ScanLine(y), picture.Width() * 3, plane + static_cast<std::size_t>(y) * stride);
    // Appends each chunk libheif passes to the string given as user data, which is out.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                         static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
                         return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok)
      heif_context_write(ctx, &writer, &out);
  }
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds FOLDER\n";
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* t : {"fuzz_bmp", "fuzz_image", "fuzz_photo", "fuzz_raw", "fuzz_plugin", "fuzz_settings",
                        "fuzz_language", "fuzz_mask"})
    fs::create_directories(root / t);

  Put(root / "fuzz_bmp/rgb24.bmp", Bytes(EncodeBmp(Bitmap(7, 5, TPixelFormat::pf24bit))));
  Put(root / "fuzz_bmp/grey8.bmp", Bytes(EncodeBmp(Bitmap(9, 4, TPixelFormat::pf8bit))));
  {
    // 4 x 2 RLE8 with a run, a literal, an end of line, a delta and the end.
    std::vector<std::uint8_t> rle = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 0, 2, 1, 0, 0, 1};
    std::vector<std::uint8_t> file = EncodeBmp(Bitmap(4, 2, TPixelFormat::pf8bit));
    // The pixel offset is read little-endian from bytes 10 and 11, and everything after it is
    // replaced by the RLE stream.
    const std::size_t offset = file[10] | file[11] << 8;
    file.resize(offset);
    file.insert(file.end(), rle.begin(), rle.end());
    // Byte 30 is the compression field's low byte, byte 34 the image size's, and bytes 2 and 3 the
    // file size's; higher bytes keep the small uncompressed file's values.
    file[30] = 1;  // RLE8
    file[34] = static_cast<std::uint8_t>(rle.size());
    file[2] = static_cast<std::uint8_t>(file.size());
    file[3] = static_cast<std::uint8_t>(file.size() >> 8);
    Put(root / "fuzz_bmp/rle8.bmp", Bytes(file));
  }

  // The software text and XMP make each writer emit metadata, so the readers' metadata paths get
  // seeds too.
  ImageParams params;
  params.software = "seed";
  params.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  for (const char* ext : {"jpg", "png", "tif", "bmp"}) {
    const fs::path path = root / "fuzz_image" / (std::string("seed.") + ext);
    SaveImageFile(path.string(), Pattern(12, 9), params);
  }
  // The phone and web formats with EXIF (a software text) and XMP; HEIC from
  // libheif's own encoder, as the program writes none.
  for (const char* ext : {"webp", "avif", "jxl"}) {
    const fs::path path = root / "fuzz_photo" / (std::string("seed.") + ext);
    SaveImageFile(path.string(), Pattern(12, 9), params);
  }
  Put(root / "fuzz_photo/seed.heic", HeicSeed(Pattern(12, 9)));
  // The RAW target treats any bytes as DNG, so a TIFF, which DNG builds on, and a bare eight-byte
  // little-endian TIFF header serve as its seeds.
  fs::copy_file(root / "fuzz_image/seed.tif", root / "fuzz_raw/seed.tif",
                fs::copy_options::overwrite_existing);
  Put(root / "fuzz_raw/header.dng", std::string("II*\0\x08\0\0\0", 8));

  const char* plugin[] = {"vqi", "vqie", "rgb", "rgbe"};
  // Each plug-in format is saved beside the folders and read back. It is prefixed with its index,
  // which fuzz_plugin takes modulo 4 to pick the extension, and the file is then removed.
  for (int i = 0; i < 4; ++i) {
    const std::string file = (root / (std::string("seed.") + plugin[i])).string();
    Bitmap(6, 5, TPixelFormat::pf24bit).SaveToFile(file);
    Put(root / "fuzz_plugin" / (std::string("seed.") + plugin[i]),
        std::string(1, static_cast<char>(i)) + LoadTextFile(file));
    fs::remove(file);
  }

  // The first byte, 1 for scrambled and 0 for plain, matches the low bit fuzz_settings reads to
  // choose the storage mode.
  for (const SettingsStorage storage : {SettingsStorage::Plain, SettingsStorage::Scrambled}) {
    const std::string file = (root / "settings.tmp").string();
    TMConfig config(file);
    config.WriteString("Top", "120");
    config.WriteString("Method1Ext", "_1");
    config.WriteFloat("slSlope", 3.5);
    config.WriteBool("cbM1.DatB", true);
    config.Save(storage);
    const char tag = storage == SettingsStorage::Scrambled ? 1 : 0;
    Put(root / "fuzz_settings" / (tag ? "scrambled" : "plain"), std::string(1, tag) + LoadTextFile(file));
    fs::remove(file);
  }

  // One value holds escaped quotes, CR, LF, tab and a backslash for the unescaper.
  Put(root / "fuzz_language/module.DEU",
      "# seed\nrsBtnOk = \"ok\"\nrsBtnNo = \"nein\"\nrsCannotReadFile = \"Datei \\\"~\\\" \\r\\n\\t\\\\ "
      "\"\n");
  // Bytes 0x0c and 0x0a give a 13 x 11 picture with a mask of equal size; in the next seed, 0x08
  // 0x08 0x80 gives 9 x 9 with a mask one pixel wider.
  Put(root / "fuzz_mask/two", std::string("\x0c\x0a\x00\x10\x20\x30\x40\x50\x01\x02", 10));
  Put(root / "fuzz_mask/wrong", std::string("\x08\x08\x80\x10\x20\x30", 6));
  return 0;
}
