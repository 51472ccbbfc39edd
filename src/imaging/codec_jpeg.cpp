// JPEG files for the imaging layer, on the shared libjpeg-turbo codec.
#include <algorithm>
#include <cmath>
#include <vector>

#include "image/jpeg_codec.h"
#include "imaging/codecs.h"
#include "imaging/density.h"
#include "support/memory_limit.h"

namespace velmora::imaging {
namespace {

class BitmapSink : public JpegRowSink {
 public:
  BitmapSink(TIEBitmap& bitmap, std::uint64_t fileSize, const JpegReadInfo& info)
      : bitmap_(bitmap), fileSize_(fileSize), info_(info) {}
  void Begin(int width, int height, int) override {
    // Huffman-coded JPEG needs at least one bit per 8 x 8 block, so more than
    // 1536 bytes of RGB per byte of picture data cannot be real. The segments
    // before the data (comments, profiles, thumbnails) are no picture data.
    const std::uint64_t data = fileSize_ > info_.headerBytes ? fileSize_ - info_.headerBytes : 0;
    CheckPlausibleSize(width, height, 3, data, 2048);
    // The picture, and libjpeg's coefficients of a file of several scans.
    ReserveImageMemory(width, height, 3 + static_cast<std::uint64_t>(info_.bufferedBytesPerPixel));
    bitmap_.Allocate(width, height, TIEPixelFormat::ie24RGB);
  }
  std::uint8_t* Row(int y) override { return bitmap_.ScanLine(y); }

 private:
  TIEBitmap& bitmap_;
  std::uint64_t fileSize_;
  const JpegReadInfo& info_;
};

// JFIF holds whole dots per inch or per centimetre; a density per centimetre
// that is not whole (one that came from pixels per metre) goes as dots per inch.
JpegDensity JfifDensity(const ImageParams& params) {
  if (!HasDensity(params)) return {};
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  const bool perCm = params.densityPerCm && whole(params.densityX) && whole(params.densityY);
  const double scale = params.densityPerCm && !perCm ? 2.54 : 1.0;
  auto dots = [&](double v) { return static_cast<int>(std::clamp(std::round(v * scale), 1.0, 65535.0)); };
  return {perCm ? 2 : 1, dots(params.densityX), dots(params.densityY)};
}

}  // namespace

void ReadJpegFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress) {
  JpegReadInfo info;
  BitmapSink sink(bitmap, fileSize, info);
  ReadJpeg(file, sink, info, false, progress);
  params.sourceFormat = "jpg";
  if (info.quality > 0) params.jpegQuality = info.quality;
  params.jpegProgressive = info.progressive;
  if (info.density.unit == 1 || info.density.unit == 2)
    SetDensity(params, info.density.x, info.density.y,
               info.density.unit == 1 ? DensityUnit::Inch : DensityUnit::Centimetre);
}

void WriteJpegFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params,
                   const SaveProgress& progress, const std::vector<JpegInsert>& metadata) {
  std::vector<std::uint8_t> row;
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  if (wide) row.resize(static_cast<std::size_t>(bitmap.Width()) * 3);
  WriteJpeg(
      file, bitmap.Width(), bitmap.Height(), 3,
      [&](int y) -> const std::uint8_t* {
        // Rows are asked for in order, each once, from our own loop around libjpeg.
        CheckSaveProgress(progress, static_cast<double>(y) / bitmap.Height());
        if (!wide) return bitmap.ScanLine(y);
        const std::uint16_t* s = bitmap.ScanLine16(y);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(s[i] >> 8);
        return row.data();
      },
      params.jpegQuality, params.jpegProgressive, JfifDensity(params), metadata);
}

}  // namespace velmora::imaging
