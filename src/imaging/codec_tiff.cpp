// TIFF files on libtiff: 16-bit RGB and grey stay 16-bit, everything else that
// libtiff's RGBA reader understands (palette, CMYK, YCbCr, 1..8 bits) arrives as
// 8-bit RGB.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "imaging/density.h"
#include "support/error.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/memory_limit.h"

namespace velmora::imaging {
namespace {

// A photometric value that, together with CFA data and DNG files, makes `ReadTiffFile` return
// false instead of decoding.
constexpr int kPhotometricLinearRaw = 34892;

struct TiffErrors {
  std::string first;
};

// Keeps only the first message of a read or write; later ones are dropped. The text is cut at 511
// characters. A nonzero return tells libtiff the message was handled.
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
  // In reading mode `data` and `size` are set; in writing mode `out` is set. A non-null `out`
  // decides which buffer `Bytes`, `Length` and `Map` use. `pos` is the shared cursor of both
  // modes.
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
    // Reads stop at the end of the data. For example, with pos 90, length 100 and n 64, only 10
    // bytes are copied.
    if (n < 0 || m.pos >= m.Length()) return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), m.Length() - m.pos);
    std::memcpy(buf, m.Bytes() + m.pos, count);
    m.pos += count;
    return static_cast<tmsize_t>(count);
  }
  static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
    MemoryTiff& m = Of(h);
    // Only the writing mode accepts bytes. A write past the end grows the string to fit.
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
  // For reading, the buffer is handed to libtiff as a mapped file, so no copy is made. The writing
  // mode refuses, so libtiff uses `Read` there.
  static int Map(thandle_t h, void** base, toff_t* size) {
    MemoryTiff& m = Of(h);
    if (m.out) return 0;
    *base = const_cast<std::uint8_t*>(m.data);
    *size = m.size;
    return 1;
  }
  static void Unmap(thandle_t, void*, toff_t) {}
};

// The result written straight into the temporary file. With `stripsOnly` only
// the strips go there, from `at` on, as the metadata writer lays them out;
// libtiff's own header and directory are left out then.
struct FileTiff {
  // `pos` and `size` follow the file libtiff believes it writes. When only strips are kept, `at`
  // is the real file offset of the next strip byte. `error` holds the errno of a failed write.
  int fd = -1;
  std::uint64_t pos = 0, size = 0;  // in the file as libtiff sees it
  bool stripsOnly = false;
  bool inStrip = false;
  std::uint64_t at = 0;
  int error = 0;

  static FileTiff& Of(thandle_t h) { return *static_cast<FileTiff*>(h); }
  bool Put(const void* data, std::size_t n, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
      // `pwrite` writes at an absolute offset, so libtiff's seeks never move the descriptor's own
      // position. A short write continues from where it stopped, and an interrupted call is
      // retried.
      const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        // A call that writes nothing without an errno is recorded as EIO, so `error` is nonzero on
        // every failure.
        error = done < 0 ? errno : EIO;
        return false;
      }
      p += done, n -= static_cast<std::size_t>(done), offset += static_cast<std::uint64_t>(done);
    }
    return true;
  }
  // Nothing can be read back from the file being written.
  static tmsize_t Read(thandle_t, void*, tmsize_t) { return 0; }
  static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
    FileTiff& f = Of(h);
    if (n < 0) return -1;
    const auto count = static_cast<std::size_t>(n);
    // In the normal mode every byte goes to libtiff's own position. When only strips are kept,
    // header and directory bytes just advance `pos`. Bytes written during a strip encode are
    // appended at `at`.
    if (!f.stripsOnly && !f.Put(buf, count, f.pos)) return -1;
    if (f.stripsOnly && f.inStrip) {
      if (!f.Put(buf, count, f.at)) return -1;
      f.at += count;
    }
    f.pos += count;
    f.size = std::max(f.size, f.pos);
    return n;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    FileTiff& f = Of(h);
    // Seeking only moves the position libtiff sees; the real file is not touched.
    f.pos = (whence == SEEK_CUR ? f.pos : whence == SEEK_END ? f.size : 0) + offset;
    return f.pos;
  }
  static toff_t Size(thandle_t h) { return Of(h).size; }
  static int NoMap(thandle_t, void**, toff_t*) { return 0; }
};

// Owns the libtiff handle. The address of `errors` is given to the error handler, so the object
// must stay in place while `tif` is open.
struct TiffFile {
  TIFF* tif = nullptr;
  TiffErrors errors;
  ~TiffFile() {
    if (tif) TIFFClose(tif);
  }
  void Open(MemoryTiff& memory, const char* mode) {
    Open(mode, &memory, MemoryTiff::Read, MemoryTiff::Write, MemoryTiff::Seek, MemoryTiff::Size,
         MemoryTiff::Map);
  }
  void Open(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
            TIFFSeekProc seek, TIFFSizeProc size, TIFFMapFileProc map) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(),
                                                                      TIFFOpenOptionsFree);
    // The handlers are set per open, so each file's first message lands in its own `errors`.
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), OnTiffWarning, nullptr);
    // Both memory and file handles use `MemoryTiff::Close`, which does nothing; the caller keeps
    // its descriptor.
    tif = TIFFClientOpenExt("memory", mode, handle, read, write, seek, MemoryTiff::Close, size, map,
                            MemoryTiff::Unmap, opts.get());
    if (!tif) Fail("cannot open the TIFF file");
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(errors.first.empty() ? what : what + " (" + errors.first + ")");
  }
  // Closes explicitly so that errors of the final write are seen.
  void Close() {
    // `tif` is cleared before closing, so the destructor does not close it a second time.
    TIFF* t = tif;
    tif = nullptr;
    TIFFClose(t);
  }
};

// Calls the callback only when the whole percent changes. It returns true when the caller asks to
// stop, and every caller then throws "aborted".
bool Report(const LoadProgress& progress, int& lastStep, double done) {
  const int step = static_cast<int>(done * 100);
  if (!progress || step == lastStep) return false;
  lastStep = step;
  return progress(done);
}

// A colour sample of premultiplied alpha back to the colour it stands for.
std::uint16_t Unpremultiply(std::uint32_t c, std::uint32_t a, std::uint32_t max) {
  // Rounds to the nearest value and clamps at `max`. For example, c 64 with a 128 and max 255
  // gives (16320 + 64) / 128 = 128. Zero alpha gives black.
  return static_cast<std::uint16_t>(a == 0 ? 0 : std::min<std::uint32_t>(max, (c * max + a / 2) / a));
}

// RGB or grey samples of 8 or 16 bits (T) taken as they are stored.
// `alphaAt`: the alpha sample's index in a pixel, -1 when there is none.
template <typename T>
void ReadSamples(TiffFile& f, TIEBitmap& bitmap, std::vector<std::uint16_t>& alpha, int width, int height,
                 int spp, bool grey, bool minIsWhite, bool separate, int alphaAt,
                 const LoadProgress& progress) {
  constexpr T kMax = static_cast<T>(~T{0});
  // Alpha is always kept at 16 bits; 8-bit samples are scaled by 257, so 255 becomes 65535.
  constexpr std::uint16_t kToAlpha = sizeof(T) == 2 ? 1 : 257;
  auto row = [&](int y) { return reinterpret_cast<T*>(bitmap.ScanLine(y)); };
  TIFF* tif = f.tif;
  std::uint32_t tw = 0, th = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    // Tile sizes outside 1 to 65536 are refused before the tile buffer is sized.
    if (tw == 0 || th == 0 || tw > 65536 || th > 65536) f.Fail("invalid TIFF tile size");
    // A tile may be declared far larger than the picture.
    ReserveImageMemory(static_cast<int>(tw), static_cast<int>(th),
                       sizeof(T) * static_cast<std::uint64_t>(spp));
  }
  bitmap.Allocate(width, height, sizeof(T) == 2 ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  if (alphaAt >= 0) alpha.resize(static_cast<std::size_t>(width) * height);
  int lastStep = -1;
  // Copies one channel of a row, whose samples lie `inStep` apart, into the bitmap. A grey channel
  // fills all three colours, and the alpha channel goes to the alpha plane instead.
  auto spread = [&](const T* in, int y, int inStep, int channel) {
    if (channel == alphaAt) {
      std::uint16_t* a = alpha.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x, in += inStep) a[x] = static_cast<std::uint16_t>(*in * kToAlpha);
      return;
    }
    T* out = row(y);
    for (int x = 0; x < width; ++x, in += inStep) {
      T v = *in;
      if (minIsWhite) v = static_cast<T>(kMax - v);
      if (grey)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
      else
        out[3 * x + channel] = v;
    }
  };
  // Each tile is read whole and clipped at the picture's right and bottom edges. For example, a
  // 1000-wide picture in 256-wide tiles copies only 232 columns from the tile at x 768. Tiled
  // files here are always contiguous, because `plainLayout` excludes tiled separate planes.
  if (TIFFIsTiled(tif)) {
    std::vector<T> tile(static_cast<std::size_t>(tw) * th * spp);
    const tmsize_t tileBytes = static_cast<tmsize_t>(tile.size() * sizeof(T));
    for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(height); ty += th) {
      for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(width); tx += tw) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) f.Fail("damaged TIFF data");
        (void)tileBytes;
        const std::uint32_t w = std::min<std::uint32_t>(tw, width - tx);
        const std::uint32_t h = std::min<std::uint32_t>(th, height - ty);
        for (std::uint32_t r = 0; r < h; ++r) {
          const T* in = tile.data() + static_cast<std::size_t>(r) * tw * spp;
          T* out = row(static_cast<int>(ty + r)) + 3 * tx;
          std::uint16_t* a =
              alphaAt < 0 ? nullptr : alpha.data() + static_cast<std::size_t>(ty + r) * width + tx;
          for (std::uint32_t x = 0; x < w; ++x, in += spp, out += 3) {
            for (int c = 0; c < 3; ++c) {
              T v = in[grey ? 0 : c];
              if (minIsWhite) v = static_cast<T>(kMax - v);
              out[c] = v;
            }
            if (a) a[x] = static_cast<std::uint16_t>(in[alphaAt] * kToAlpha);
          }
        }
      }
      // Progress is reported once per row of tiles.
      if (Report(progress, lastStep, std::min(1.0, (ty + th) / static_cast<double>(height))))
        throw Exception("aborted");
    }
    return;
  }
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  // A row must hold every sample that is read from it: `width` samples per plane when planes are
  // separate, or `width * spp` when they are interleaved.
  if (lineBytes < static_cast<tmsize_t>(width * sizeof(T)) * (separate ? 1 : spp))
    f.Fail("unexpected TIFF row layout");
  std::vector<T> line(static_cast<std::size_t>(lineBytes / static_cast<tmsize_t>(sizeof(T)) + 1));
  // Separate planes are read up to the alpha plane. For example, RGBA gives 4 planes, grey gives 1
  // and RGB gives 3. Extra samples after alpha are never read.
  const int planes = !separate ? 1 : alphaAt >= 0 ? alphaAt + 1 : grey ? 1 : 3;
  for (int plane = 0; plane < planes; ++plane) {
    for (int y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y),
                           static_cast<std::uint16_t>(plane)) < 0)
        f.Fail("damaged TIFF data");
      if (separate) {
        // Grey is spread from channel 0, and `spread` then copies it into all three colours.
        spread(line.data(), y, 1, grey && plane == 0 ? 0 : plane);
      } else {
        if (grey)
          spread(line.data(), y, spp, 0);
        else
          for (int c = 0; c < 3; ++c) spread(line.data() + c, y, spp, c);
        if (alphaAt >= 0) spread(line.data() + alphaAt, y, spp, alphaAt);
      }
      // The fraction runs across all planes. For example, plane 1 of 3 at its last row reports
      // 2/3.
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
  // One band holds whole strips, or whole rows of tiles. Taking only some of a strip's rows would
  // make the strip decode again for the next band.
  std::uint32_t piece = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &piece);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &piece);
  const auto rows = static_cast<std::uint32_t>(height);
  // The cap keeps a band's RGBA rows near 64 MB. For example, a width of 1000 allows max(256,
  // 67108864 / 4000) = 16777 rows.
  const std::uint32_t most =
      std::max<std::uint32_t>(256, (64u << 20) / (4u * static_cast<std::uint32_t>(width)));
  if (piece == 0 || piece > most) piece = most;
  // A short piece is repeated to about 256 rows. For example, strips of 100 rows give bands of 200
  // rows, and strips of 16 rows give 256. The 59 x 30305 single strip fits under its cap of 284359
  // rows and becomes one band.
  const std::uint32_t band = piece >= 256 ? piece : 256 / piece * piece;
  return static_cast<int>(std::min(rows, band));
}

void Read8(TiffFile& f, TIEBitmap& bitmap, std::vector<std::uint16_t>& alpha, int width, int height, int band,
           const LoadProgress& progress) {
  char emsg[1024] = {0};
  // Layouts the RGBA reader cannot handle are refused with libtiff's own reason.
  if (!TIFFRGBAImageOK(f.tif, emsg)) f.Fail(std::string("unsupported TIFF layout: ") + emsg);
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, f.tif, 0, emsg)) f.Fail(std::string("unsupported TIFF layout: ") + emsg);
  // `TIFFRGBAImageEnd` runs on every exit, including the throws of `Fail` and "aborted".
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&img, TIFFRGBAImageEnd);
  // Rows in stored order: turning the picture upright is done once, from the
  // orientation tag, for every format alike.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;
  bitmap.Allocate(width, height, TIEPixelFormat::ie24RGB);
  // libtiff hands out colour premultiplied, except grey of unassociated alpha.
  const bool withAlpha = img.alpha != 0;
  const bool premultiplied =
      withAlpha && !(img.alpha == EXTRASAMPLE_UNASSALPHA && (img.photometric == PHOTOMETRIC_MINISBLACK ||
                                                             img.photometric == PHOTOMETRIC_MINISWHITE));
  if (withAlpha) alpha.resize(static_cast<std::size_t>(width) * height);
  // The raster holds one band; `row_offset` selects which rows of the picture it receives.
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
        if (!withAlpha) continue;
        const std::uint32_t a = TIFFGetA(*in);
        // Alpha is kept at 16 bits before the colour is restored from it.
        alpha[static_cast<std::size_t>(y0 + r) * width + x] = static_cast<std::uint16_t>(a * 257);
        if (premultiplied)
          for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(Unpremultiply(out[c], a, 255));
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
  // Sums the stored byte counts of every strip or tile, each capped at the file size. It stops
  // once the file size is reached or a count cannot be read.
  std::uint64_t stored = 0;
  const std::uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (std::uint32_t i = 0; i < pieces && stored < fileSize; ++i) {
    int failed = 0;
    stored += std::min<std::uint64_t>(TIFFGetStrileByteCountWithErr(tif, i, &failed), fileSize);
    if (failed) break;
  }
  stored = std::min(stored, fileSize);
  // `decoded` is the raw size the header claims. For example, 10000 x 10000 RGB at 8 bits is
  // 300,000,000 bytes.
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
  // The 4096 allows for tiny files. For example, LZW data of 1000 bytes allows at most 4,100,096
  // decoded bytes, so the 300,000,000 above is refused.
  if (ratio == 0 || decoded > stored * ratio + 4096)
    throw Exception("the file is too small for the " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels its header claims");
}

bool IsDng(TIFF* tif) {
  const TIFFField* field = TIFFFindField(tif, TIFFTAG_DNGVERSION, TIFF_ANY);
  if (!field) return false;
  void* data = nullptr;
  // The tag may be stored with or without a count; either way, a DNG is reported only when libtiff
  // returns a value.
  if (!TIFFFieldPassCount(field)) return TIFFGetField(tif, TIFFTAG_DNGVERSION, &data) && data;
  std::uint64_t count = 0;  // wide enough for either count type
  return TIFFGetField(tif, TIFFTAG_DNGVERSION, &count, &data) && data;
}

// The strips of the metadata writer's layout (the one-byte strips of the
// skeleton): their offsets and byte counts in the first directory, where the
// real strips' values go, and where the strips begin.
struct StripLayout {
  // `start` is the offset of the first strip in the layout. `offsetsAt` and `countsAt` point at
  // the tag values to patch. `padLast` records whether the skeleton padded its last strip.
  std::uint64_t start = 0;
  std::uint32_t count = 0;
  std::uint64_t offsetsAt = 0, countsAt = 0;
  int offsetsType = TIFF_LONG, countsType = TIFF_LONG;
  bool padLast = false;
  std::vector<std::uint32_t> offsets, counts;

  // The metadata writer starts every strip at an even offset.
  void Place(std::uint32_t k, std::uint64_t from, FileTiff& out) {
    // Records where real strip `k` landed in the file. An odd length gets a zero byte after it, so
    // the next strip begins at an even offset. For example, 333 bytes at 1000 put the next strip
    // at 1334.
    const std::uint64_t length = out.at - from;
    // The layout stores offsets and counts as 32-bit values, or as 16-bit ones when its tags use
    // SHORT.
    if (from > 0xFFFFFFFFu || length > 0xFFFFFFFFu || (countsType == TIFF_SHORT && length > 0xFFFF))
      throw Exception("the TIFF file is too large for its metadata");
    offsets[k] = static_cast<std::uint32_t>(from);
    counts[k] = static_cast<std::uint32_t>(length);
    const std::uint8_t zero = 0;
    if (length % 2 == 1 && (k + 1 < count || padLast)) {
      // A failed pad write leaves `out.error` set, which the caller checks right after `Place`.
      if (!out.Put(&zero, 1, out.at)) return;
      ++out.at;
    }
  }
  // Writes each strip's offset and count into the layout in little-endian order, at 2 or 4 bytes
  // per entry to match the tag's type.
  void Finish(std::string& layout) const {
    auto put = [&](std::uint64_t at, int type, std::uint32_t v) {
      const int bytes = type == TIFF_SHORT ? 2 : 4;
      for (int i = 0; i < bytes; ++i) layout[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    for (std::uint32_t k = 0; k < count; ++k) {
      put(offsetsAt + k * (offsetsType == TIFF_SHORT ? 2u : 4u), offsetsType, offsets[k]);
      put(countsAt + k * (countsType == TIFF_SHORT ? 2u : 4u), countsType, counts[k]);
    }
  }
};

std::uint32_t Little(const std::string& b, std::uint64_t at, int bytes) {
  std::uint32_t v = 0;
  // Little-endian read of 2 or 4 bytes. For example, bytes 0x10 0x27 give 10000.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// Reads the strip tags of the metadata writer's output and checks that it put
// the one-byte strips last, one after another at even offsets.
StripLayout FindStrips(const std::string& tiff) {
  auto refuse = [] { throw Exception("cannot write the metadata (unexpected TIFF layout)"); };
  // Only little-endian classic TIFF is accepted, which is the only layout whose tags this parser
  // reads.
  if (tiff.size() < 8 || tiff.compare(0, 4, "II*\0", 4) != 0) refuse();
  StripLayout s;
  const std::uint64_t ifd = Little(tiff, 4, 4);
  if (ifd + 2 > tiff.size()) refuse();
  const std::uint32_t entries = Little(tiff, ifd, 2);
  if (ifd + 2 + 12ull * entries > tiff.size()) refuse();
  bool haveOffsets = false, haveCounts = false;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::uint64_t at = ifd + 2 + 12ull * e;
    const std::uint32_t tag = Little(tiff, at, 2), type = Little(tiff, at + 2, 2),
                        n = Little(tiff, at + 4, 4);
    if (tag != TIFFTAG_STRIPOFFSETS && tag != TIFFTAG_STRIPBYTECOUNTS) continue;
    if ((type != TIFF_SHORT && type != TIFF_LONG) || n == 0 || (s.count && n != s.count)) refuse();
    s.count = n;
    const std::uint64_t size = static_cast<std::uint64_t>(n) * (type == TIFF_SHORT ? 2 : 4);
    // Values of up to 4 bytes sit in the entry itself. Larger ones are stored elsewhere, and the
    // entry holds their offset. For example, one LONG count is inline.
    const std::uint64_t values = size <= 4 ? at + 8 : Little(tiff, at + 8, 4);
    if (values + size > tiff.size()) refuse();
    (tag == TIFFTAG_STRIPOFFSETS ? s.offsetsAt : s.countsAt) = values;
    (tag == TIFFTAG_STRIPOFFSETS ? s.offsetsType : s.countsType) = static_cast<int>(type);
    (tag == TIFFTAG_STRIPOFFSETS ? haveOffsets : haveCounts) = true;
  }
  if (!haveOffsets || !haveCounts) refuse();
  const int offsetBytes = s.offsetsType == TIFF_SHORT ? 2 : 4,
            countBytes = s.countsType == TIFF_SHORT ? 2 : 4;
  s.start = Little(tiff, s.offsetsAt, offsetBytes);
  // Each one-byte strip must sit two bytes after the previous one, that is, one data byte plus one
  // pad byte, so the real strips can replace them from `start` on.
  for (std::uint32_t k = 0; k < s.count; ++k)
    if (Little(tiff, s.offsetsAt + k * offsetBytes, offsetBytes) != s.start + 2ull * k ||
        Little(tiff, s.countsAt + k * countBytes, countBytes) != 1)
      refuse();
  const std::uint64_t end = s.start + 2ull * s.count;
  // The file ends either after the last strip's pad byte or right after its data byte. `padLast`
  // remembers which, so the real last strip is padded the same way.
  if (tiff.size() != end && tiff.size() != end - 1) refuse();
  s.padLast = tiff.size() == end;
  s.offsets.resize(s.count);
  s.counts.resize(s.count);
  return s;
}

// The compressions a save keeps. A file read in any other compression is remembered as 0, and
// `SetTiffTags` then writes LZW.
bool Writable(int compression) {
  return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
         compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
         compression == COMPRESSION_PACKBITS;
}

void SetTiffTags(TIFF* tif, const TIEBitmap& bitmap, const ImageParams& params) {
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  const int compression =
      params.tiffCompression && Writable(params.tiffCompression) ? params.tiffCompression : COMPRESSION_LZW;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(bitmap.Width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(bitmap.Height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  if (HasAlpha(params, bitmap)) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  } else {
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // The horizontal predictor is set only for LZW and Deflate.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The source's own description, carried in its EXIF, takes this place if it has one.
  if (!params.comment.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, params.comment.c_str());
  if (HasDensity(params)) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, params.densityX);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, params.densityY);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, params.densityPerCm ? RESUNIT_CENTIMETER : RESUNIT_INCH);
  }
  // The skeleton and the real file both take their tags from this function, so libtiff divides
  // both into strips from the same inputs.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
}

}  // namespace

// Returns false for DNG and raw sensor data so the caller can look elsewhere. It throws on damaged
// or unsupported data and returns true once the picture is read.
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
  // These are the fallbacks when a tag is absent; width and height stay 0 when missing.
  std::uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, compression = 1;
  TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_COMPRESSION, &compression);
  CheckImageDimensions(w, h);
  // Uncompressed data must fit the file. At least one byte per pixel is assumed, so 1-bit grey
  // counts as 1, and there is 4096 bytes of slack.
  if (compression == COMPRESSION_NONE)
    CheckPlausibleSize(w, h, std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(bps) * spp) / 8),
                       fileSize + 4096, 1);
  else
    CheckCompressedData(f.tif, w, h, bps, spp, compression, fileSize);

  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  // The first extra sample, when it is alpha, follows the colour samples.
  std::uint16_t extraCount = 0;
  const std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  const int colours = grey ? 1 : 3;
  const bool associated = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  // Alpha counts only when it is the first extra sample and there is room for it. For example,
  // RGBA with spp 4 gives index 3, and grey with alpha and spp 2 gives index 1.
  const int alphaAt =
      extraCount > 0 && extra && spp > colours && (associated || extra[0] == EXTRASAMPLE_UNASSALPHA) ? colours
                                                                                                     : -1;
  // Unsigned RGB or grey samples are read as stored, except tiled files with separate planes,
  // which go through the RGBA reader.
  const bool plainLayout = format == SAMPLEFORMAT_UINT &&
                           ((photometric == PHOTOMETRIC_RGB && spp >= 3) || (grey && spp >= 1)) &&
                           !(TIFFIsTiled(f.tif) && planar == PLANARCONFIG_SEPARATE);
  const bool sixteen = bps == 16 && plainLayout;
  // 8-bit alpha is read as stored too: libtiff's RGBA reader would premultiply
  // the colour and lose it under clear pixels.
  const bool eight = bps == 8 && plainLayout && alphaAt >= 0;
  std::uint64_t bytesPerPixel = sixteen ? 6 : 3;
  const int band = sixteen || eight ? 0 : Read8Band(f.tif, static_cast<int>(w), static_cast<int>(h));
  if (!sixteen && !eight) {
    // The RGBA rows of a band and libtiff's buffer of one strip or tile, which
    // for a file of one strip is the whole picture once more.
    const tmsize_t piece = TIFFIsTiled(f.tif) ? TIFFTileSize(f.tif) : TIFFStripSize(f.tif);
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
    const std::uint64_t buffers = 4ull * w * static_cast<std::uint64_t>(band) +
                                  static_cast<std::uint64_t>(std::max<tmsize_t>(piece, 0));
    // The reader's buffers are spread over the pixels and rounded up. For example, 1000 x 1000
    // with 256-row bands and one 3,000,000-byte strip adds 1,024,000 + 3,000,000 bytes, which is 5
    // more bytes per pixel.
    bytesPerPixel += (buffers + pixels - 1) / pixels;
  }
  ReserveImageMemory(static_cast<int>(w), static_cast<int>(h), bytesPerPixel + (alphaAt >= 0 ? 2 : 0));
  std::vector<std::uint16_t> alpha;
  const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE, separate = planar == PLANARCONFIG_SEPARATE;
  if (sixteen)
    ReadSamples<std::uint16_t>(f, bitmap, alpha, static_cast<int>(w), static_cast<int>(h), spp, grey,
                               minIsWhite, separate, alphaAt, progress);
  else if (eight)
    ReadSamples<std::uint8_t>(f, bitmap, alpha, static_cast<int>(w), static_cast<int>(h), spp, grey,
                              minIsWhite, separate, alphaAt, progress);
  else
    Read8(f, bitmap, alpha, static_cast<int>(w), static_cast<int>(h), band, progress);
  // Colour read as stored is still premultiplied and is restored here; `Read8` restores its own.
  // For 8 bits, alpha 200 is kept as 51400, and shifting right by 8 gives 200 back.
  if (associated && !alpha.empty() && (sixteen || eight))
    for (int y = 0; y < bitmap.Height(); ++y) {
      const std::uint16_t* a = alpha.data() + static_cast<std::size_t>(y) * w;
      for (std::uint32_t i = 0; i < 3 * w; ++i)
        if (sixteen)
          bitmap.ScanLine16(y)[i] = Unpremultiply(bitmap.ScanLine16(y)[i], a[i / 3], 65535);
        else
          bitmap.ScanLine(y)[i] =
              static_cast<std::uint8_t>(Unpremultiply(bitmap.ScanLine(y)[i], a[i / 3] >> 8, 255));
    }
  KeepAlpha(params, std::move(alpha));
  params.sourceFormat = "tif";
  // A compression the writer cannot produce is remembered as 0, so a later save falls back to LZW.
  params.tiffCompression = Writable(compression) ? compression : 0;
  float xResolution = 0, yResolution = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Density is kept only for inch and centimetre units, and only when both resolutions are
  // present.
  if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) &&
      TIFFGetField(f.tif, TIFFTAG_XRESOLUTION, &xResolution) &&
      TIFFGetField(f.tif, TIFFTAG_YRESOLUTION, &yResolution))
    SetDensity(params, xResolution, yResolution,
               unit == RESUNIT_INCH ? DensityUnit::Inch : DensityUnit::Centimetre);
  return true;
}

// Lays out the file in memory with one-byte strips and passes that layout through the metadata
// writer. Then it encodes the real strips into `fd`. Returns whatever `WriteMetadata` could not
// keep.
std::vector<std::string> WriteTiffFile(int fd, const std::string& path, const TIEBitmap& bitmap,
                                       const ImageParams& params, const SaveProgress& progress) {
  // Classic TIFF addresses at most 4 GB.
  const bool withAlpha = HasAlpha(params, bitmap);
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  // Bytes per row as written. For example, an 8-bit row of 100 pixels is 300 bytes, or 400 with
  // alpha.
  const auto rowBytes = static_cast<std::size_t>(bitmap.RowBytes()) / 3 * (withAlpha ? 4 : 3);
  // More than 3 GB of raw rows switches to BigTIFF ("w8"). The skeleton and the real file use the
  // same mode.
  const bool big = static_cast<std::uint64_t>(rowBytes) * bitmap.Height() > (3ull << 30);
  const char* mode = big ? "w8" : "w";
  // The metadata writer lays out the result's header, directories and
  // metadata, then the strips; it does so on a picture of the same size whose
  // strips hold one byte each, and the real strips take their places.
  std::string skeleton;
  {
    MemoryTiff memory;
    memory.out = &skeleton;
    TiffFile f;
    f.Open(memory, mode);
    SetTiffTags(f.tif, bitmap, params);
    const std::uint8_t byte = 0;
    // Each strip gets a single raw byte with no encoding, so the skeleton stays small whatever the
    // picture's size.
    for (std::uint32_t k = 0; k < TIFFNumberOfStrips(f.tif); ++k)
      if (TIFFWriteRawStrip(f.tif, k, const_cast<std::uint8_t*>(&byte), 1) < 0)
        f.Fail("could not write the TIFF data");
    // Closing writes the directory into `skeleton` before it is copied.
    f.Close();
  }
  std::string layout = skeleton;
  std::vector<std::string> leftOut = WriteMetadata(layout, params, bitmap);
  // When the metadata writer changes nothing, libtiff's own header and directory are written to
  // the file as they are.
  const bool withMetadata = layout != skeleton;
  skeleton.clear();
  skeleton.shrink_to_fit();

  FileTiff out;
  out.fd = fd;
  // With metadata, libtiff's header and directory bytes are dropped, and `layout` provides them at
  // the end.
  out.stripsOnly = withMetadata;
  std::optional<StripLayout> strips;
  if (withMetadata) {
    strips = FindStrips(layout);
    // The real strips go where the skeleton's one-byte strips began.
    out.at = strips->start;
  }
  TiffFile f;
  f.Open(mode, &out, FileTiff::Read, FileTiff::Write, FileTiff::Seek, FileTiff::Size, FileTiff::NoMap);
  SetTiffTags(f.tif, bitmap, params);
  auto fail = [&] {
    if (out.error) throw Exception(SystemErrorSuffix(Res(rsCannotCreateFile) + path, out.error));
    f.Fail("could not write the TIFF data");
  };
  // If the tag cannot be read, strips of one row are assumed.
  std::uint32_t rowsPerStrip = 1;
  TIFFGetField(f.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // libtiff may encode in place (predictor), so it gets a copy.
  std::vector<std::uint8_t> strip(rowBytes * rowsPerStrip);
  const int height = bitmap.Height();
  for (std::uint32_t k = 0, y = 0; static_cast<int>(y) < height; ++k) {
    const std::uint32_t rows = std::min<std::uint32_t>(rowsPerStrip, height - y);
    for (std::uint32_t r = 0; r < rows; ++r, ++y) {
      CheckSaveProgress(progress, static_cast<double>(y) / height);
      if (withAlpha)
        RgbaRow(bitmap, params, static_cast<int>(y), wide, strip.data() + r * rowBytes);
      else
        std::memcpy(strip.data() + r * rowBytes, bitmap.ScanLine(static_cast<int>(y)), rowBytes);
    }
    const std::uint64_t start = out.at;
    // Only bytes written during this encode are treated as strip data and appended at `out.at`.
    out.inStrip = true;
    const bool written =
        TIFFWriteEncodedStrip(f.tif, k, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) >= 0;
    out.inStrip = false;
    if (!written) fail();
    // `Place` records where the strip landed and pads it. Its pad write reports failure only
    // through `out.error`, which is checked next.
    if (strips) strips->Place(k, start, out);
    if (out.error) fail();
  }
  // The flush makes libtiff write its directory, and any error reported during writing fails the
  // save.
  if (!TIFFFlush(f.tif) || !f.errors.first.empty()) fail();
  if (strips) {
    strips->Finish(layout);
    // The patched layout's first `start` bytes go to offset 0: the header, directories and
    // metadata that precede the strips.
    if (!out.Put(layout.data(), strips->start, 0)) fail();
  }
  f.Close();
  // Catches a write failure during the final close.
  if (out.error) fail();
  return leftOut;
}

}  // namespace velmora::imaging
