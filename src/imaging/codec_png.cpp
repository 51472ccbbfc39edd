// PNG files at 8 and 16 bits per channel on libpng.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "imaging/density.h"
#include "support/exception.h"
#include "support/memory_limit.h"

namespace velmora::imaging {
namespace {

// libpng reports errors through a long jump back into the function that set
// it up; those functions keep only plain locals so that no destructor is skipped.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  char message[256] = {0};
  std::vector<std::uint8_t> rgba;  // RGBA rows of a picture with alpha
  ~PngState() {
    if (writing)
      png_destroy_write_struct(&png, &info);
    else if (png)
      png_destroy_read_struct(&png, &info, nullptr);
  }
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "unknown error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool ReadCore(PngState& s, std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
              const LoadProgress& progress) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_init_io(s.png, file);
  // Refuse oversized headers inside libpng, before it allocates anything.
  png_set_user_limits(s.png, kMaxImageDimension, kMaxImageDimension);
  // A chunk (text, profile) cannot hold more than the file, nor unpack to more
  // than deflate allows; libpng would otherwise allocate whatever its length claims.
  png_set_chunk_malloc_max(s.png, static_cast<png_alloc_size_t>(std::min<std::uint64_t>(
                                      fileSize * 1100 + 65536, std::uint64_t{64} << 20)));
  png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const bool wide = depth == 16;
  // Deflate cannot pack more than 1032 bytes into one.
  CheckPlausibleSize(width, height, wide ? 6 : 3, fileSize, 1100);
  const bool withAlpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  const int sample = wide ? 2 : 1;
  // With alpha the rows arrive as RGBA and are parted into picture and plane.
  ReserveImageMemory(static_cast<int>(width), static_cast<int>(height),
                     static_cast<std::uint64_t>(sample) * (withAlpha ? 3 + 4 + 1 : 3));

  png_set_expand(s.png);  // palette → RGB, low-bit grey → 8 bits, transparency → alpha
  if (!withAlpha) png_set_strip_alpha(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
  if (wide) png_set_swap(s.png);  // file order is big-endian
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  const std::size_t rowBytes = png_get_rowbytes(s.png, s.info);

  bitmap.Allocate(static_cast<int>(width), static_cast<int>(height),
                  wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  std::vector<std::uint8_t>& rgba = s.rgba;
  rgba.resize(withAlpha ? rowBytes * height : 0);
  if (rowBytes !=
      (withAlpha ? std::size_t{4} * sample * width : static_cast<std::size_t>(bitmap.RowBytes()))) {
    std::snprintf(s.message, sizeof s.message, "unexpected PNG row layout");
    return false;
  }
  const double total = static_cast<double>(passes) * height;
  int lastStep = -1;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(s.png, withAlpha ? rgba.data() + y * rowBytes : bitmap.ScanLine(static_cast<int>(y)),
                   nullptr);
      const double done = (pass * static_cast<double>(height) + y + 1) / total;
      const int step = static_cast<int>(done * 100);
      if (progress && step != lastStep) {
        lastStep = step;
        if (progress(done)) throw Exception("aborted");
      }
    }
  }
  if (withAlpha) {
    std::vector<std::uint16_t> alpha(static_cast<std::size_t>(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
      const std::uint8_t* in = rgba.data() + y * rowBytes;
      std::uint8_t* out = bitmap.ScanLine(static_cast<int>(y));
      std::uint16_t* a = alpha.data() + static_cast<std::size_t>(y) * width;
      for (png_uint_32 x = 0; x < width; ++x, in += 4 * sample, out += 3 * sample) {
        std::memcpy(out, in, 3 * static_cast<std::size_t>(sample));
        if (wide)
          std::memcpy(a + x, in + 6, 2);
        else
          a[x] = static_cast<std::uint16_t>(in[3] * 257);
      }
    }
    KeepAlpha(params, std::move(alpha));
  }
  png_read_end(s.png, s.info);  // texts after the picture data count too
  params.sourceFormat = "png";
  png_uint_32 perMetreX = 0, perMetreY = 0;
  int unit = 0;
  if (png_get_pHYs(s.png, s.info, &perMetreX, &perMetreY, &unit) && unit == PNG_RESOLUTION_METER)
    SetDensity(params, perMetreX, perMetreY, DensityUnit::Metre);
  png_textp texts = nullptr;
  const int count = png_get_text(s.png, s.info, &texts, nullptr);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(texts[i].key, "Comment") == 0 && texts[i].text) {
      params.comment = texts[i].text;
      break;
    }
  return true;
}

// tEXt holds Latin-1; a comment in UTF-8 beyond ASCII goes into iTXt instead.
bool NeedsInternationalText(const std::string& text) {
  bool ascii = true;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80             ? 1
                               : (c & 0xE0) == 0xC0 ? 2
                               : (c & 0xF0) == 0xE0 ? 3
                               : (c & 0xF8) == 0xF0 ? 4
                                                    : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    ascii = ascii && length == 1;
    i += length;
  }
  return !ascii;
}

// The file as libpng writes it, with the metadata chunks put in right after
// the header chunk.
struct PngOutput {
  std::FILE* file;
  std::string_view chunks;
  std::size_t written = 0;
};

void OnPngWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  const std::size_t before = out->written;
  out->written += length;
  bool ok = std::fwrite(data, 1, length, out->file) == length;
  if (before < kPngAfterHeader && out->written >= kPngAfterHeader && !out->chunks.empty()) {
    if (out->written != kPngAfterHeader) png_error(png, "unexpected PNG header layout");
    ok = ok && std::fwrite(out->chunks.data(), 1, out->chunks.size(), out->file) == out->chunks.size();
  }
  if (!ok) png_error(png, "could not write the PNG data");
}

void OnPngFlush(png_structp png) { std::fflush(static_cast<PngOutput*>(png_get_io_ptr(png))->file); }

// A stop between rows returns here as an exception thrown from our own loop,
// never from inside a libpng call, so no long jump crosses it.
bool WriteCore(PngState& s, PngOutput& out, const TIEBitmap& bitmap, const ImageParams& params,
               const SaveProgress& progress) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_write_fn(s.png, &out, OnPngWrite, OnPngFlush);
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  const bool withAlpha = HasAlpha(params, bitmap);
  png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(bitmap.Width()),
               static_cast<png_uint_32>(bitmap.Height()), wide ? 16 : 8,
               withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (HasDensity(params))
    png_set_pHYs(s.png, s.info, DensityPerMetre(params, params.densityX),
                 DensityPerMetre(params, params.densityY), PNG_RESOLUTION_METER);
  if (!params.comment.empty()) {
    png_text text{};
    text.compression =
        NeedsInternationalText(params.comment) ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("Comment");
    text.text = const_cast<png_charp>(params.comment.c_str());
    png_set_text(s.png, s.info, &text, 1);
  }
  png_set_compression_level(s.png, 6);
  png_write_info(s.png, s.info);
  if (wide) png_set_swap(s.png);
  std::vector<std::uint8_t>& rgba = s.rgba;
  rgba.resize(withAlpha ? std::size_t{4} * (wide ? 2 : 1) * bitmap.Width() : 0);
  for (int y = 0; y < bitmap.Height(); ++y) {
    CheckSaveProgress(progress, static_cast<double>(y) / bitmap.Height());
    if (withAlpha) RgbaRow(bitmap, params, y, wide, rgba.data());
    png_write_row(s.png, withAlpha ? rgba.data() : const_cast<png_bytep>(bitmap.ScanLine(y)));
  }
  png_write_end(s.png, nullptr);
  return true;
}

// libpng allocates what a chunk's length claims before it reads the chunk, so a
// length beyond the whole file is refused first.
void CheckChunkLengths(std::FILE* file, std::uint64_t fileSize) {
  unsigned char head[8];
  std::uint64_t pos = 8;
  while (pos + 8 <= fileSize && std::fseek(file, static_cast<long>(pos), SEEK_SET) == 0 &&
         std::fread(head, 1, 8, file) == 8) {
    const std::uint64_t length =
        static_cast<std::uint64_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (length > fileSize)
      throw Exception("damaged PNG data (a chunk claims more bytes than the file holds)");
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    pos += 12 + length;
  }
  std::rewind(file);
}

std::uint32_t Big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The text of an ICC profile's description tag, as Latin-1 bytes; empty when the
// profile has none or it is damaged. Version 2 profiles hold ASCII ("desc"),
// version 4 profiles UTF-16BE records per language ("mluc"), English preferred.
std::string IccDescription(const std::vector<std::uint8_t>& icc) {
  const std::size_t size = icc.size();
  if (size < 132) return {};
  const std::uint8_t* p = icc.data();
  const std::uint64_t tags = Big32(p + 128);
  if (tags > (size - 132) / 12) return {};
  for (std::uint64_t i = 0; i < tags; ++i) {
    const std::uint8_t* entry = p + 132 + 12 * i;
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const std::uint64_t at = Big32(entry + 4), length = Big32(entry + 8);
    if (at > size || length > size - at || length < 12) return {};
    const std::uint8_t* tag = p + at;
    if (std::memcmp(tag, "desc", 4) == 0) {
      const std::uint64_t count = Big32(tag + 8);
      if (count > length - 12) return {};
      const char* text = reinterpret_cast<const char*>(tag + 12);
      return std::string(text, std::find(text, text + count, '\0'));
    }
    if (std::memcmp(tag, "mluc", 4) != 0 || length < 16) return {};
    const std::uint64_t records = Big32(tag + 8), recordSize = Big32(tag + 12);
    if (records == 0 || recordSize < 12 || records > (length - 16) / recordSize) return {};
    std::uint64_t chosen = 0;
    for (std::uint64_t r = 0; r < records; ++r)
      if (std::memcmp(tag + 16 + r * recordSize, "en", 2) == 0) {
        chosen = r;
        break;
      }
    const std::uint8_t* record = tag + 16 + chosen * recordSize;
    const std::uint64_t bytes = Big32(record + 4), from = Big32(record + 8);
    if (from > length || bytes > length - from) return {};
    std::string text;
    for (std::uint64_t k = 0; k + 1 < bytes; k += 2) {
      const unsigned unit = tag[from + k] << 8 | tag[from + k + 1];
      if (unit == 0) break;
      text += unit <= 0xFF ? static_cast<char>(unit) : ' ';
    }
    return text;
  }
  return {};
}

// PNG keywords are 1 to 79 printable Latin-1 characters without leading,
// trailing or consecutive spaces; readers refuse a chunk whose keyword is not.
// Anything else in the description becomes a space between words.
std::string PngProfileName(const std::vector<std::uint8_t>& icc) {
  std::string name;
  for (const char c : IccDescription(icc)) {
    const auto u = static_cast<unsigned char>(c);
    const bool printable = (u > 32 && u < 127) || u >= 161;
    if (printable)
      name += c;
    else if (!name.empty() && name.back() != ' ')
      name += ' ';
    if (name.size() == 79) break;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "ICC Profile" : name;
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  put32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start))));
}

}  // namespace

void AddPngMetadataChunks(std::string& png, const std::vector<std::uint8_t>& exif,
                          const std::vector<std::uint8_t>& icc) {
  if (exif.empty() && icc.empty()) return;
  constexpr std::size_t kAfterHeader = kPngAfterHeader;
  if (png.size() < kAfterHeader || png.compare(12, 4, "IHDR") != 0)
    throw Exception("the PNG data has no header chunk");
  std::string chunks;
  if (!icc.empty()) {
    std::string data = PngProfileName(icc);
    data.append(2, '\0');  // keyword end, compression method 0 (deflate)
    const std::size_t at = data.size();
    // libpng reads the first 81 bytes as the keyword and refuses the chunk when
    // fewer than 11 follow them; a small profile is stored uncompressed to get there.
    for (const int level : {Z_BEST_COMPRESSION, Z_NO_COMPRESSION}) {
      uLongf packed = compressBound(static_cast<uLong>(icc.size()));
      data.resize(at + packed);
      if (compress2(reinterpret_cast<Bytef*>(data.data() + at), &packed, icc.data(),
                    static_cast<uLong>(icc.size()), level) != Z_OK)
        throw Exception("cannot compress the ICC profile");
      data.resize(at + packed);
      if (data.size() >= 81 + 11) break;
    }
    AppendChunk(chunks, "iCCP", data);
  }
  // Browsers and libvips read EXIF only from a chunk before the picture data.
  if (!exif.empty()) AppendChunk(chunks, "eXIf", std::string(exif.begin(), exif.end()));
  png.insert(kAfterHeader, chunks);
}

void ReadPngFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                 const LoadProgress& progress) {
  CheckChunkLengths(file, fileSize);
  PngState s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
  if (!s.png) throw Exception("out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info) throw Exception("out of memory");
  if (!ReadCore(s, file, fileSize, bitmap, params, progress))
    throw Exception(std::string("damaged PNG data (") + s.message + ")");
}

void WritePngFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params,
                  const SaveProgress& progress, std::string_view chunks) {
  PngState s;
  s.writing = true;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
  if (!s.png) throw Exception("out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info) throw Exception("out of memory");
  PngOutput out{file, chunks};
  if (!WriteCore(s, out, bitmap, params, progress))
    throw Exception(std::string("PNG encoding failed (") + s.message + ")");
  if (std::fflush(file) != 0 || std::ferror(file)) throw Exception("could not write the PNG data");
}

}  // namespace velmora::imaging
