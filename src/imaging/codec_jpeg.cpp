// JPEG files for the imaging layer, on the shared libjpeg-turbo codec.
#include <vector>

#include "image/jpeg_codec.h"
#include "imaging/codecs.h"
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
    ReserveImageMemory(width, height, 3);
    bitmap_.Allocate(width, height, TIEPixelFormat::ie24RGB);
  }
  std::uint8_t* Row(int y) override { return bitmap_.ScanLine(y); }

 private:
  TIEBitmap& bitmap_;
  std::uint64_t fileSize_;
  const JpegReadInfo& info_;
};

}  // namespace

void ReadJpegFile(std::FILE* file, std::uint64_t fileSize, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress) {
  JpegReadInfo info;
  BitmapSink sink(bitmap, fileSize, info);
  ReadJpeg(file, sink, info, false, progress);
  params.sourceFormat = "jpg";
  if (info.quality > 0) params.jpegQuality = info.quality;
  params.jpegProgressive = info.progressive;
}

void WriteJpegFile(std::FILE* file, const TIEBitmap& bitmap, const ImageParams& params) {
  std::vector<std::uint8_t> row;
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  if (wide) row.resize(static_cast<std::size_t>(bitmap.Width()) * 3);
  WriteJpeg(
      file, bitmap.Width(), bitmap.Height(), 3,
      [&](int y) -> const std::uint8_t* {
        if (!wide) return bitmap.ScanLine(y);
        const std::uint16_t* s = bitmap.ScanLine16(y);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(s[i] >> 8);
        return row.data();
      },
      params.jpegQuality, params.jpegProgressive);
}

}  // namespace velmora::imaging
