// TIFF files on libtiff: 16-bit RGB and grey stay 16-bit, everything else that
// libtiff's RGBA reader understands (palette, CMYK, YCbCr, 1..8 bits) arrives as
// 8-bit RGB.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "imaging/density.h"
#include "support/exception.h"
#include "support/memory_limit.h"

namespace velmora::imaging {
namespace {

constexpr int kPhotometricLinearRaw = 34892;

struct TiffErrors {
  std::string first;
};

int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* errors = static_cast<TiffErrors*>(user);
  if (errors->first.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    errors->first = text;
  }
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A TIFF file held in memory: the bytes read from the source file, or the
// result being written before it goes to disk in one piece.
struct MemoryTiff {
  const std::uint8_t* data = nullptr;  // reading
  std::size_t size = 0;
  std::string* out = nullptr;  // writing
  std::size_t pos = 0;

  static MemoryTiff& Of(thandle_t h) { return *static_cast<MemoryTiff*>(h); }
  const std::uint8_t* Bytes() const {
    return out ? reinterpret_cast<const std::uint8_t*>(out->data()) : data;
  }
  std::size_t Length() const { return out ? out->size() : size; }

  static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
    MemoryTiff& m = Of(h);
    if (n < 0 || m.pos >= m.Length()) return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), m.Length() - m.pos);
    std::memcpy(buf, m.Bytes() + m.pos, count);
    m.pos += count;
    return static_cast<tmsize_t>(count);
  }
  static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
    MemoryTiff& m = Of(h);
    if (!m.out || n < 0) return -1;
    const auto count = static_cast<std::size_t>(n);
    if (m.pos + count > m.out->size()) m.out->resize(m.pos + count);
    std::memcpy(m.out->data() + m.pos, buf, count);
    m.pos += count;
    return n;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    MemoryTiff& m = Of(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = m.pos;
    if (whence == SEEK_END) base = m.Length();
    const std::uint64_t to = base + offset;
    // Only a written file may grow, and never by an absurd gap.
    if (to > m.Length() && (!m.out || to > m.Length() + (1u << 30))) return static_cast<toff_t>(-1);
    if (m.out && to > m.out->size()) m.out->resize(to);
    m.pos = to;
    return to;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return Of(h).Length(); }
  static int Map(thandle_t h, void** base, toff_t* size) {
    MemoryTiff& m = Of(h);
    if (m.out) return 0;
    *base = const_cast<std::uint8_t*>(m.data);
    *size = m.size;
    return 1;
  }
  static void Unmap(thandle_t, void*, toff_t) {}
};

struct TiffFile {
  TIFF* tif = nullptr;
  TiffErrors errors;
  ~TiffFile() {
    if (tif) TIFFClose(tif);
  }
  void Open(MemoryTiff& memory, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(),
                                                                      TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), OnTiffWarning, nullptr);
    tif = TIFFClientOpenExt("memory", mode, &memory, MemoryTiff::Read, MemoryTiff::Write, MemoryTiff::Seek,
                            MemoryTiff::Close, MemoryTiff::Size, MemoryTiff::Map, MemoryTiff::Unmap,
                            opts.get());
    if (!tif) Fail("cannot open the TIFF file");
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(errors.first.empty() ? what : what + " (" + errors.first + ")");
  }
  // Closes explicitly so that errors of the final write are seen.
  void Close() {
    TIFF* t = tif;
    tif = nullptr;
    TIFFClose(t);
  }
};

bool Report(const LoadProgress& progress, int& lastStep, double done) {
  const int step = static_cast<int>(done * 100);
  if (!progress || step == lastStep) return false;
  lastStep = step;
  return progress(done);
}

void Read16(TiffFile& f, TIEBitmap& bitmap, int width, int height, int spp, bool grey, bool minIsWhite,
            bool separate, const LoadProgress& progress) {
  TIFF* tif = f.tif;
  std::uint32_t tw = 0, th = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0 || tw > 65536 || th > 65536) f.Fail("invalid TIFF tile size");
    // A tile may be declared far larger than the picture.
    ReserveImageMemory(static_cast<int>(tw), static_cast<int>(th), 2 * static_cast<std::uint64_t>(spp));
  }
  bitmap.Allocate(width, height, TIEPixelFormat::ie48RGB);
  int lastStep = -1;
  auto spread = [&](const std::uint16_t* in, int y, int inStep, int channel) {
    std::uint16_t* out = bitmap.ScanLine16(y);
    for (int x = 0; x < width; ++x, in += inStep) {
      std::uint16_t v = *in;
      if (minIsWhite) v = static_cast<std::uint16_t>(65535 - v);
      if (grey)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
      else
        out[3 * x + channel] = v;
    }
  };
  if (TIFFIsTiled(tif)) {
    std::vector<std::uint16_t> tile(static_cast<std::size_t>(tw) * th * spp);
    const tmsize_t tileBytes = static_cast<tmsize_t>(tile.size() * 2);
    for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(height); ty += th) {
      for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(width); tx += tw) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) f.Fail("damaged TIFF data");
        (void)tileBytes;
        const std::uint32_t w = std::min<std::uint32_t>(tw, width - tx);
        const std::uint32_t h = std::min<std::uint32_t>(th, height - ty);
        for (std::uint32_t r = 0; r < h; ++r) {
          const std::uint16_t* in = tile.data() + static_cast<std::size_t>(r) * tw * spp;
          std::uint16_t* out = bitmap.ScanLine16(static_cast<int>(ty + r)) + 3 * tx;
          for (std::uint32_t x = 0; x < w; ++x, in += spp, out += 3) {
            for (int c = 0; c < 3; ++c) {
              std::uint16_t v = in[grey ? 0 : c];
              if (minIsWhite) v = static_cast<std::uint16_t>(65535 - v);
              out[c] = v;
            }
          }
        }
      }
      if (Report(progress, lastStep, std::min(1.0, (ty + th) / static_cast<double>(height))))
        throw Exception("aborted");
    }
    return;
  }
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  if (lineBytes < static_cast<tmsize_t>(width) * 2 * (separate ? 1 : spp))
    f.Fail("unexpected TIFF row layout");
  std::vector<std::uint16_t> line(static_cast<std::size_t>(lineBytes / 2 + 1));
  const int planes = separate && !grey ? 3 : 1;
  for (int plane = 0; plane < planes; ++plane) {
    for (int y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y),
                           static_cast<std::uint16_t>(plane)) < 0)
        f.Fail("damaged TIFF data");
      if (separate || grey)
        spread(line.data(), y, separate ? 1 : spp, plane);
      else
        for (int c = 0; c < 3; ++c) spread(line.data() + c, y, spp, c);
      if (Report(progress, lastStep,
                 (plane * static_cast<double>(height) + y + 1) / (planes * static_cast<double>(height))))
        throw Exception("aborted");
    }
  }
}

// The rows read in one go through libtiff's RGBA reader: whole strips or rows
// of tiles, about 256 rows. libtiff decodes a strip from its start up to the
// last row asked for, so bands that cut strips decode a tall strip again for
// each band: a 59 x 30305 picture of one strip took 118 decodes of up to the
// whole picture. Only a band of more than 64 MB of RGBA rows cuts its strip.
int Read8Band(TIFF* tif, int width, int height) {
  std::uint32_t piece = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &piece);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &piece);
  const auto rows = static_cast<std::uint32_t>(height);
  const std::uint32_t most =
      std::max<std::uint32_t>(256, (64u << 20) / (4u * static_cast<std::uint32_t>(width)));
  if (piece == 0 || piece > most) piece = most;
  const std::uint32_t band = piece >= 256 ? piece : 256 / piece * piece;
  return static_cast<int>(std::min(rows, band));
}

void Read8(TiffFile& f, TIEBitmap& bitmap, int width, int height, int band, const LoadProgress& progress) {
  char emsg[1024] = {0};
  if (!TIFFRGBAImageOK(f.tif, emsg)) f.Fail(std::string("unsupported TIFF layout: ") + emsg);
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, f.tif, 0, emsg)) f.Fail(std::string("unsupported TIFF layout: ") + emsg);
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&img, TIFFRGBAImageEnd);
  // Rows in stored order: turning the picture upright is done once, from the
  // orientation tag, for every format alike.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;
  bitmap.Allocate(width, height, TIEPixelFormat::ie24RGB);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
  int lastStep = -1;
  for (int y0 = 0; y0 < height; y0 += band) {
    const int rows = std::min(band, height - y0);
    img.row_offset = y0;
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(rows)))
      f.Fail("damaged TIFF data");
    for (int r = 0; r < rows; ++r) {
      const std::uint32_t* in = raster.data() + static_cast<std::size_t>(r) * width;
      std::uint8_t* out = bitmap.ScanLine(y0 + r);
      for (int x = 0; x < width; ++x, ++in, out += 3) {
        out[0] = static_cast<std::uint8_t>(TIFFGetR(*in));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(*in));
        out[2] = static_cast<std::uint8_t>(TIFFGetB(*in));
      }
    }
    if (Report(progress, lastStep, (y0 + rows) / static_cast<double>(height))) throw Exception("aborted");
  }
}

// The most decoded bytes one stored byte can stand for, per compression; a file
// whose pixel data cannot fill the picture it claims is refused before anything
// picture-sized is allocated.
void CheckCompressedData(TIFF* tif, std::uint32_t w, std::uint32_t h, std::uint16_t bps, std::uint16_t spp,
                         std::uint16_t compression, std::uint64_t fileSize) {
  std::uint64_t stored = 0;
  const std::uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (std::uint32_t i = 0; i < pieces && stored < fileSize; ++i) {
    int failed = 0;
    stored += std::min<std::uint64_t>(TIFFGetStrileByteCountWithErr(tif, i, &failed), fileSize);
    if (failed) break;
  }
  stored = std::min(stored, fileSize);
  const std::uint64_t decoded = static_cast<std::uint64_t>(w) * h * std::max<std::uint16_t>(spp, 1) *
                                std::max<std::uint16_t>(bps, 1) / 8;
  std::uint64_t ratio = 0;
  switch (compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // At least one bit per row, however plain the row.
      if (stored * 8 < h) break;
      return;
    case COMPRESSION_PACKBITS:
      ratio = 64;
      break;
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
      ratio = 4096;
      break;
    case COMPRESSION_LZMA:
      ratio = 8192;
      break;
    case COMPRESSION_ZSTD:
      ratio = 32768;
      break;
    default:
      return;  // the memory limit still applies
  }
  if (ratio == 0 || decoded > stored * ratio + 4096)
    throw Exception("the file is too small for the " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels its header claims");
}

bool IsDng(TIFF* tif) {
  const TIFFField* field = TIFFFindField(tif, TIFFTAG_DNGVERSION, TIFF_ANY);
  if (!field) return false;
  void* data = nullptr;
  if (!TIFFFieldPassCount(field)) return TIFFGetField(tif, TIFFTAG_DNGVERSION, &data) && data;
  std::uint64_t count = 0;  // wide enough for either count type
  return TIFFGetField(tif, TIFFTAG_DNGVERSION, &count, &data) && data;
}

bool Writable(int compression) {
  return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
         compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
         compression == COMPRESSION_PACKBITS;
}

}  // namespace

bool ReadTiffFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params,
                  const LoadProgress& progress) {
  MemoryTiff memory;
  memory.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  memory.size = bytes.size();
  const std::uint64_t fileSize = bytes.size();
  TiffFile f;
  f.Open(memory, "r");
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (IsDng(f.tif) || photometric == PHOTOMETRIC_CFA || photometric == kPhotometricLinearRaw) return false;

  std::uint32_t w = 0, h = 0;
  std::uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, compression = 1;
  TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_COMPRESSION, &compression);
  CheckImageDimensions(w, h);
  if (compression == COMPRESSION_NONE)
    CheckPlausibleSize(w, h, std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(bps) * spp) / 8),
                       fileSize + 4096, 1);
  else
    CheckCompressedData(f.tif, w, h, bps, spp, compression, fileSize);

  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool sixteen = bps == 16 && format == SAMPLEFORMAT_UINT &&
                       ((photometric == PHOTOMETRIC_RGB && spp >= 3) || (grey && spp >= 1)) &&
                       !(TIFFIsTiled(f.tif) && planar == PLANARCONFIG_SEPARATE);
  std::uint64_t bytesPerPixel = sixteen ? 6 : 3;
  const int band = sixteen ? 0 : Read8Band(f.tif, static_cast<int>(w), static_cast<int>(h));
  if (!sixteen) {
    // The RGBA rows of a band and libtiff's buffer of one strip or tile, which
    // for a file of one strip is the whole picture once more.
    const tmsize_t piece = TIFFIsTiled(f.tif) ? TIFFTileSize(f.tif) : TIFFStripSize(f.tif);
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
    const std::uint64_t buffers = 4ull * w * static_cast<std::uint64_t>(band) +
                                  static_cast<std::uint64_t>(std::max<tmsize_t>(piece, 0));
    bytesPerPixel += (buffers + pixels - 1) / pixels;
  }
  ReserveImageMemory(static_cast<int>(w), static_cast<int>(h), bytesPerPixel);
  if (sixteen)
    Read16(f, bitmap, static_cast<int>(w), static_cast<int>(h), spp, grey,
           photometric == PHOTOMETRIC_MINISWHITE, planar == PLANARCONFIG_SEPARATE, progress);
  else
    Read8(f, bitmap, static_cast<int>(w), static_cast<int>(h), band, progress);
  params.sourceFormat = "tif";
  params.tiffCompression = Writable(compression) ? compression : 0;
  float xResolution = 0, yResolution = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) &&
      TIFFGetField(f.tif, TIFFTAG_XRESOLUTION, &xResolution) &&
      TIFFGetField(f.tif, TIFFTAG_YRESOLUTION, &yResolution))
    SetDensity(params, xResolution, yResolution,
               unit == RESUNIT_INCH ? DensityUnit::Inch : DensityUnit::Centimetre);
  return true;
}

void WriteTiffFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params,
                   const SaveProgress& progress) {
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  const std::uint64_t bytes = static_cast<std::uint64_t>(bitmap.RowBytes()) * bitmap.Height();
  out.clear();
  MemoryTiff memory;
  memory.out = &out;
  TiffFile f;
  // Classic TIFF addresses at most 4 GB.
  f.Open(memory, bytes > (3ull << 30) ? "w8" : "w");
  const int compression =
      params.tiffCompression && Writable(params.tiffCompression) ? params.tiffCompression : COMPRESSION_LZW;
  TIFFSetField(f.tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(bitmap.Width()));
  TIFFSetField(f.tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(bitmap.Height()));
  TIFFSetField(f.tif, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  TIFFSetField(f.tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(f.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(f.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(f.tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(f.tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE)
    TIFFSetField(f.tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The source's own description, carried in its EXIF, takes this place if it has one.
  if (!params.comment.empty()) TIFFSetField(f.tif, TIFFTAG_IMAGEDESCRIPTION, params.comment.c_str());
  if (HasDensity(params)) {
    TIFFSetField(f.tif, TIFFTAG_XRESOLUTION, params.densityX);
    TIFFSetField(f.tif, TIFFTAG_YRESOLUTION, params.densityY);
    TIFFSetField(f.tif, TIFFTAG_RESOLUTIONUNIT, params.densityPerCm ? RESUNIT_CENTIMETER : RESUNIT_INCH);
  }
  TIFFSetField(f.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(f.tif, 0));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bitmap.RowBytes()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    CheckSaveProgress(progress, static_cast<double>(y) / bitmap.Height());
    // libtiff may encode in place (predictor), so hand it a copy.
    std::memcpy(line.data(), bitmap.ScanLine(y), line.size());
    if (TIFFWriteScanline(f.tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
      f.Fail("could not write the TIFF data");
  }
  if (!TIFFFlush(f.tif)) f.Fail("could not write the TIFF data");
  if (!f.errors.first.empty()) f.Fail("could not write the TIFF data");
  f.Close();
}

}  // namespace velmora::imaging
