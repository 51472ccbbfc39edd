// PNG files at 8 and 16 bits per channel on libpng.
#include <png.h>

#include <csetjmp>
#include <string>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "support/memory_limit.h"
#include "support/exception.h"

namespace velmora::imaging {
namespace {

// libpng reports errors through a long jump back into the function that set
// it up; those functions keep only plain locals so that no destructor is skipped.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  char message[256] = {0};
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
  png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const bool wide = depth == 16;
  // Deflate cannot pack more than 1032 bytes into one.
  CheckPlausibleSize(width, height, wide ? 6 : 3, fileSize, 1100);
  ReserveImageMemory(static_cast<int>(width), static_cast<int>(height), wide ? 6 : 3);

  png_set_expand(s.png);  // palette → RGB, low-bit grey → 8 bits, transparency → alpha
  png_set_strip_alpha(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
  if (wide) png_set_swap(s.png);  // file order is big-endian
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  const std::size_t rowBytes = png_get_rowbytes(s.png, s.info);

  bitmap.Allocate(static_cast<int>(width), static_cast<int>(height),
                  wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  if (rowBytes != static_cast<std::size_t>(bitmap.RowBytes())) {
    std::snprintf(s.message, sizeof s.message, "unexpected PNG row layout");
    return false;
  }
  const double total = static_cast<double>(passes) * height;
  int lastStep = -1;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(s.png, bitmap.ScanLine(static_cast<int>(y)), nullptr);
      const double done = (pass * static_cast<double>(height) + y + 1) / total;
      const int step = static_cast<int>(done * 100);
      if (progress && step != lastStep) {
        lastStep = step;
        if (progress(done)) throw Exception("aborted");
      }
    }
  }
  png_read_end(s.png, nullptr);
  params.sourceFormat = "png";
  return true;
}

bool WriteCore(PngState& s, std::FILE* file, const TIEBitmap& bitmap) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_init_io(s.png, file);
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(bitmap.Width()),
               static_cast<png_uint_32>(bitmap.Height()), wide ? 16 : 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(s.png, 6);
  png_write_info(s.png, s.info);
  if (wide) png_set_swap(s.png);
  for (int y = 0; y < bitmap.Height(); ++y) png_write_row(s.png, const_cast<png_bytep>(bitmap.ScanLine(y)));
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace

void ReadPngFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                 const LoadProgress& progress) {
  PngState s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
  if (!s.png) throw Exception("out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info) throw Exception("out of memory");
  if (!ReadCore(s, file, fileSize, bitmap, params, progress))
    throw Exception(std::string("damaged PNG data (") + s.message + ")");
}

void WritePngFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams&) {
  PngState s;
  s.writing = true;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
  if (!s.png) throw Exception("out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info) throw Exception("out of memory");
  if (!WriteCore(s, file, bitmap)) throw Exception(std::string("PNG encoding failed (") + s.message + ")");
  if (std::fflush(file) != 0 || std::ferror(file)) throw Exception("could not write the PNG data");
}

}  // namespace velmora::imaging
