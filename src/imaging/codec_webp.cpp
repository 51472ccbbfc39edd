// WebP on libwebp: still pictures at 8 bits per channel; EXIF, XMP and the ICC
// profile live in chunks of their own beside the picture.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "support/exception.h"
#include "support/memory_limit.h"
#include "support/parallel.h"

namespace velmora::imaging {
namespace {

// The format stores both sizes in 14 bits.
constexpr int kMaxWebpDimension = 16383;

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file is truncated";
    default:
      return "unknown error";
  }
}

[[noreturn]] void Fail(VP8StatusCode status) {
  if (status == VP8_STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
  throw Exception(std::string("damaged WebP data (") + StatusText(status) + ")");
}

WebPData DataOf(const std::string& bytes) {
  return WebPData{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

std::vector<std::uint8_t> Chunk(const WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  std::vector<std::uint8_t> out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

}  // namespace

MetadataBlocks ReadWebpMetadata(const std::string& bytes) {
  MetadataBlocks blocks;
  const WebPData data = DataOf(bytes);
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  // Only the extended format has metadata chunks; a damaged one has none to offer.
  if (!demux) return blocks;
  blocks.exif = Chunk(demux.get(), "EXIF");
  // Some writers keep the JPEG segment's "Exif\0\0" in front of the TIFF header.
  if (blocks.exif.size() >= 6 && std::memcmp(blocks.exif.data(), "Exif\0\0", 6) == 0)
    blocks.exif.erase(blocks.exif.begin(), blocks.exif.begin() + 6);
  const std::vector<std::uint8_t> xmp = Chunk(demux.get(), "XMP ");
  blocks.xmp.assign(xmp.begin(), xmp.end());
  blocks.icc = Chunk(demux.get(), "ICCP");
  return blocks;
}

void ReadWebpFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params, MetadataBlocks& metadata,
                  const LoadProgress& progress) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw Exception("WebP decoder version mismatch");
  const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input);
  if (status != VP8_STATUS_OK) Fail(status);
  if (config.input.has_animation) throw Exception("animated WebP pictures are not supported");
  const int width = config.input.width, height = config.input.height;
  if (width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension)
    throw Exception("damaged WebP data (a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels)");
  // A lossy picture codes every 16 x 16 macroblock's prediction modes in its
  // first partition, each starting with two bits of fixed probability (145 and
  // 142 of 256, libwebp's ParseIntraMode): at least 1.6 bits a macroblock, so
  // a byte of file stands for at most 5 macroblocks, 3840 bytes of RGB. Taking
  // 6144 bytes (one bit a macroblock) leaves room; a file below that cannot be
  // decoded whole and is refused before its picture is allocated. A lossless
  // picture has no such bound: a prefix code of one symbol costs no bits, so a
  // plain 16383 x 16383 picture takes 38 bytes. It is left to the memory limit.
  if (config.input.format == 1) CheckPlausibleSize(width, height, 3, bytes.size(), 6144);
  // Lossless pictures are decoded into a whole ARGB picture of libwebp's own first.
  const bool withAlpha = config.input.has_alpha != 0;
  // With alpha the picture arrives as RGBA, then parted into picture and plane.
  ReserveImageMemory(width, height, (config.input.format == 1 ? 3 : 3 + 4) + (withAlpha ? 4 + 2 : 0));
  metadata = ReadWebpMetadata(bytes);
  if (progress && progress(0.1)) throw Exception("aborted");

  TIEBitmap decoded(width, height, TIEPixelFormat::ie24RGB);
  std::vector<std::uint8_t> rgba(withAlpha ? static_cast<std::size_t>(width) * 4 * height : 0);
  config.output.colorspace = withAlpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = withAlpha ? rgba.data() : decoded.ScanLine(0);
  config.output.u.RGBA.stride = withAlpha ? width * 4 : decoded.RowBytes();
  config.output.u.RGBA.size = static_cast<std::size_t>(config.output.u.RGBA.stride) * height;
  config.options.use_threads = EngineThreads() > 1;
  const VP8StatusCode decodeStatus = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decodeStatus != VP8_STATUS_OK) Fail(decodeStatus);
  if (withAlpha) {
    std::vector<std::uint16_t> alpha(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < alpha.size(); ++i) {
      std::memcpy(decoded.ScanLine(0) + 3 * i, rgba.data() + 4 * i, 3);
      alpha[i] = static_cast<std::uint16_t>(rgba[4 * i + 3] * 257);
    }
    KeepAlpha(params, std::move(alpha));
  }
  if (progress && progress(1.0)) throw Exception("aborted");
  bitmap = std::move(decoded);
  params.sourceFormat = "webp";
}

void WriteWebpFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params,
                   const SaveProgress& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width > kMaxWebpDimension || height > kMaxWebpDimension)
    throw Exception("WebP holds at most " + std::to_string(kMaxWebpDimension) + " x " +
                    std::to_string(kMaxWebpDimension) + " pixels");
  const MetadataBlocks metadata = ResultMetadataBlocks(params, width, height);

  // WebP's quality scale is modelled on JPEG's. The encoder's defaults, as
  // cwebp's: the photo preset costs a fifth more time and a tenth more bytes.
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw Exception("WebP encoder version mismatch");
  config.quality = static_cast<float>(std::clamp(params.jpegQuality, 1, 100));
  config.thread_level = EngineThreads() > 1;
  if (!WebPValidateConfig(&config)) throw Exception("WebP encoder setting refused");

  struct PictureFree {
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
  };
  struct WriterClear {
    void operator()(WebPMemoryWriter* w) const { WebPMemoryWriterClear(w); }
  };
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw Exception("WebP encoder version mismatch");
  std::unique_ptr<WebPPicture, PictureFree> pictureOwner(&picture);
  picture.width = width;
  picture.height = height;
  int imported = 0;
  if (HasAlpha(params, bitmap)) {
    // Alpha goes losslessly at the default alpha quality; the colour under
    // transparent pixels is kept as it is rather than cleared.
    config.exact = 1;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4 * height);
    for (int y = 0; y < height; ++y)
      RgbaRow(bitmap, params, y, false, rgba.data() + static_cast<std::size_t>(y) * width * 4);
    imported = WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
  } else if (bitmap.PixelFormat() == TIEPixelFormat::ie24RGB) {
    imported = WebPPictureImportRGB(&picture, bitmap.ScanLine(0), bitmap.RowBytes());
  } else {
    // The high bytes, as for JPEG.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3 * height);
    for (int y = 0; y < height; ++y) {
      const std::uint16_t* in = bitmap.ScanLine16(y);
      std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * width * 3;
      for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(in[i] >> 8);
    }
    imported = WebPPictureImportRGB(&picture, rgb.data(), width * 3);
  }
  if (!imported) throw std::bad_alloc();

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  std::unique_ptr<WebPMemoryWriter, WriterClear> writerOwner(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The encoder asks between its passes; a stop ends it with a user abort.
  if (progress) {
    picture.user_data = const_cast<SaveProgress*>(&progress);
    picture.progress_hook = [](int percent, const WebPPicture* p) -> int {
      return !(*static_cast<const SaveProgress*>(p->user_data))(percent / 100.0);
    };
  }
  if (!WebPEncode(&config, &picture)) {
    if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) throw StoppedException(Res(rsSaveStopped));
    if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw Exception("WebP encoding failed (error " + std::to_string(picture.error_code) + ")");
  }
  if (metadata.exif.empty() && metadata.xmp.empty() && metadata.icc.empty()) {
    out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    return;
  }

  // The metadata chunks turn the file into WebP's extended format.
  struct MuxDelete {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
  };
  const WebPData encoded{writer.mem, writer.size};
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&encoded, 0));
  if (!mux) throw Exception("WebP encoding failed");
  auto set = [&](const char* fourcc, const void* bytes, std::size_t size) {
    if (size == 0) return;
    const WebPData chunk{static_cast<const std::uint8_t*>(bytes), size};
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK)
      throw Exception("cannot write the metadata");
  };
  set("ICCP", metadata.icc.data(), metadata.icc.size());
  set("EXIF", metadata.exif.data(), metadata.exif.size());
  set("XMP ", metadata.xmp.data(), metadata.xmp.size());
  WebPData assembled;
  WebPDataInit(&assembled);
  const WebPMuxError assembledStatus = WebPMuxAssemble(mux.get(), &assembled);
  if (assembledStatus != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    if (assembledStatus == WEBP_MUX_MEMORY_ERROR) throw std::bad_alloc();
    throw Exception("cannot write the metadata");
  }
  try {
    out.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  } catch (...) {
    WebPDataClear(&assembled);
    throw;
  }
  WebPDataClear(&assembled);
}

}  // namespace velmora::imaging
