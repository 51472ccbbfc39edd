/*
 * Loads and saves image files and lists the extensions that can be read and written. LoadImageFile
 * reads the whole file into memory once and picks a reader by the file's leading bytes, not by its
 * name; RAW extensions only decide whether LibRaw is tried. It then collects the metadata and
 * turns the pixels upright unless the reader already did. SaveImageFile picks the format by
 * extension and flattens alpha for JPEG and BMP. It prepares the JPEG and PNG metadata before the
 * pixels, then writes into the temporary file handed out by ReplaceFileWith. Shared helpers encode
 * into memory, check progress, reject implausible sizes and apply an EXIF orientation.
 */
#include "imaging/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "support/error.h"
#include "support/exception.h"
#include "support/files.h"

namespace velmora {
namespace {

using imaging::LoadProgress;

// Sniff never returns Avif, since AVIF brands come back as Heif; Avif is chosen only from a save
// extension, and both load through the same reader.
enum class Kind { Jpeg, Png, Tiff, Bmp, Heif, Webp, Jxl, Avif, Unknown };

// Camera RAW extensions LibRaw reads.
constexpr const char* kRawExtensions[] = {"DNG", "CR2", "CR3", "CRW", "NEF", "NRW", "ARW", "SRF", "SR2",
                                          "ORF", "RW2", "RWL", "RAW", "PEF", "RAF", "SRW", "3FR", "ERF",
                                          "KDC", "DCR", "MRW", "MOS", "MEF", "IIQ", "X3F"};

// Only '/' separates folders: "a/b.jpg" gives "b.jpg", and a path without a slash comes back
// whole.
std::string FilePart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension comes from the file part, so a dot in a folder name is ignored: "dir.v2/photo"
// gives an empty text, "x.tar.Jpg" gives "JPG".
std::string UpperExtension(const std::string& path) {
  const std::string name = FilePart(path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// An ISO base media file whose brands name a HEIF still picture (HEIC, AVIF and
// their relatives; a Canon CR3 or a video is none).
bool IsHeif(const unsigned char* b, std::size_t n) {
  // Sixteen bytes cover the box size, "ftyp", the major brand and the minor version.
  if (n < 16 || std::memcmp(b + 4, "ftyp", 4) != 0) return false;
  // The box size is big-endian and capped at the buffer length, so the brand scan never reads past
  // `n`.
  const std::size_t box =
      std::min<std::size_t>(n, static_cast<std::size_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                        "hevs", "mif1", "msf1", "avif", "avis", "miaf"};
  // Brands sit at offset 8 (major) and from 16 on (compatible), four bytes each; for a 24-byte box
  // the offsets checked are 8, 16 and 20.
  for (std::size_t at = 8; at + 4 <= box; at += 4) {
    if (at == 12) continue;  // the minor version
    for (const char* brand : kBrands)
      if (std::memcmp(b + at, brand, 4) == 0) return true;
  }
  return false;
}

// Each test first checks that enough bytes are present, so a short file falls through to Unknown.
Kind Sniff(const unsigned char* b, std::size_t n) {
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
  if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0 ||
                 std::memcmp(b, "II+\0", 4) == 0 || std::memcmp(b, "MM\0+", 4) == 0))
    return Kind::Tiff;
  // Two bytes are enough: any file starting with "BM" goes to the BMP reader.
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
  if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return Kind::Webp;
  if ((n >= 2 && b[0] == 0xFF && b[1] == 0x0A) ||
      (n >= 12 && std::memcmp(b, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0))
    return Kind::Jxl;
  // HEIF is tested last because it needs a scan of the ftyp box rather than a fixed signature.
  if (IsHeif(b, n)) return Kind::Heif;
  return Kind::Unknown;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file's bytes as a stream for the readers built on stdio.
FilePtr MemoryStream(const std::string& bytes) {
  // The stream reads the string's own buffer, so `bytes` must outlive it; the mode is read-only,
  // so the const_cast never leads to a write.
  FilePtr f(::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
  // LoadImageFile turns a bad_alloc into its "not enough memory" text.
  if (!f) throw std::bad_alloc();
  return f;
}

// Runs a writer built on stdio straight into the temporary file, through a
// stream of its own over a copy of the descriptor.
void EncodeToFile(int fd, const std::string& path, const std::function<void(std::FILE*)>& write) {
  // The writer closes only the duplicate, so `fd` stays open for the caller that owns it.
  const int copy = ::dup(fd);
  std::FILE* f = copy < 0 ? nullptr : ::fdopen(copy, "wb");
  if (!f) {
    if (copy >= 0) ::close(copy);
    throw Exception(SystemErrorSuffix(Res(rsCannotCreateFile) + path));
  }
  FilePtr owner(f);
  // A 1 MiB buffer keeps the row-by-row writers from issuing many small writes.
  std::setvbuf(f, nullptr, _IOFBF, std::size_t{1} << 20);
  try {
    write(f);
  } catch (const Exception&) {
    // The encoder only saw that it could not write; the file system says why.
    const int err = errno;
    // errno is saved before anything else can change it; without a stream error, the encoder's own
    // exception goes on unchanged.
    if (std::ferror(f)) throw Exception(SystemErrorSuffix(Res(rsCannotCreateFile) + path, err));
    throw;
  }
  // Flushing before closing separates the two failures: a failed flush reports the errno saved
  // here, a failed close reports its own.
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const int err = errno;
  if (std::fclose(owner.release()) != 0 || !flushed)
    throw Exception(SystemErrorSuffix(Res(rsCannotCreateFile) + path, flushed ? errno : err));
}

// Metadata of the containers whose own library reads it; empty for the others.
imaging::MetadataBlocks ContainerMetadata(Kind kind, const std::string& bytes) {
  // ImageSoftwareText uses this because it decodes no pixels; when loading, the readers fill the
  // blocks themselves.
  switch (kind) {
    case Kind::Heif:
    case Kind::Avif:
      return imaging::ReadHeifMetadata(bytes);
    case Kind::Webp:
      return imaging::ReadWebpMetadata(bytes);
    case Kind::Jxl:
      return imaging::ReadJxlMetadata(bytes);
    default:
      return {};
  }
}

// These kinds carry metadata as separate blocks, read through ReadMetadataBlocks instead of Exiv2
// on the whole file.
bool IsContainer(Kind kind) {
  return kind == Kind::Heif || kind == Kind::Avif || kind == Kind::Webp || kind == Kind::Jxl;
}

// Writes the whole file, pixels and metadata, into the temporary file. JPEG,
// PNG and TIFF go row by row; the metadata, made first, goes in as they are
// written. Returns the metadata the format could not hold.
std::vector<std::string> WriteImage(Kind kind, int fd, const std::string& path, const TIEBitmap& bitmap,
                                    const ImageParams& params, const imaging::SaveProgress& progress) {
  // Filled only by the writers that encode into memory; it is written to `fd` in one piece at the
  // end.
  std::string bytes;
  switch (kind) {
    case Kind::Jpeg: {
      // The inserts are built from a one-pixel file before the target stream is opened, so a
      // metadata failure leaves the temporary file empty.
      const imaging::JpegResultMetadata jpeg = imaging::JpegMetadataInserts(params, bitmap);
      EncodeToFile(fd, path,
                   [&](std::FILE* f) { imaging::WriteJpegFile(f, bitmap, params, progress, jpeg.inserts); });
      return jpeg.leftOut;
    }
    case Kind::Png: {
      const imaging::ResultMetadata png = imaging::PngMetadataChunks(params, bitmap);
      EncodeToFile(fd, path,
                   [&](std::FILE* f) { imaging::WritePngFile(f, bitmap, params, progress, png.bytes); });
      return png.leftOut;
    }
    case Kind::Tiff:
      // The TIFF writer works on the descriptor itself and returns its own list of tags left out.
      return imaging::WriteTiffFile(fd, path, bitmap, params, progress);
    // The containers' writers put the metadata in themselves.
    case Kind::Webp:
      imaging::WriteWebpFile(bytes, bitmap, params, progress);
      break;
    case Kind::Avif:
      imaging::WriteAvifFile(bytes, bitmap, params);
      break;
    case Kind::Jxl:
      imaging::WriteJxlFile(bytes, bitmap, params);
      break;
    // Only BMP reaches this branch, since SaveImageFile rejects Unknown before writing.
    default:
      imaging::WriteBmpFile(bytes, bitmap, params);
      break;
  }
  WriteAllBytes(fd, bytes, path);
  return {};
}

}  // namespace

namespace imaging {

// open_memstream updates `data` and `size` on flush and close; the buffer is freed on every path,
// and the result is a copy.
std::string EncodeToMemory(const std::function<void(std::FILE*)>& write) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = ::open_memstream(&data, &size);
  if (!f) throw std::bad_alloc();
  bool ok = false;
  try {
    write(f);
    ok = std::fflush(f) == 0 && !std::ferror(f);
  } catch (...) {
    std::fclose(f);
    std::free(data);
    throw;
  }
  // fclose comes before `data` is read, because only then are `data` and `size` final.
  ok = std::fclose(f) == 0 && ok;
  std::unique_ptr<char, decltype(&std::free)> owner(data, &std::free);
  if (!ok) throw Exception("could not encode the picture");
  return std::string(data, size);
}

void CheckSaveProgress(const SaveProgress& progress, double fraction) {
  // An empty progress never stops; a report answering true ends the save.
  if (progress && progress(fraction)) throw StoppedException(Res(rsSaveStopped));
}

void CheckPlausibleSize(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                        std::uint64_t fileSize, std::uint64_t maxRatio) {
  const std::uint64_t need = width * height * bytesPerPixel;
  // The 1 MiB allowance lets tiny files pass. For example, 10000 x 10000 x 3 = 300,000,000 bytes
  // against a 1 MiB file at ratio 100 exceeds about 106 million, so it throws.
  if (need > fileSize * maxRatio + (1u << 20))
    throw Exception("the file is too small for the " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels its header claims");
}

namespace {

// `data` of w x h pixels of `bpp` bytes turned upright into `out`.
void Reorient(const std::uint8_t* data, int w, int h, int bpp, int orientation, std::uint8_t* out) {
  // Orientations 5 to 8 transpose the picture, so the output's width and height swap.
  const bool swap = orientation >= 5;
  const int ow = swap ? h : w, oh = swap ? w : h;
  for (int yo = 0; yo < oh; ++yo) {
    std::uint8_t* d = out + static_cast<std::size_t>(yo) * ow * bpp;
    for (int xo = 0; xo < ow; ++xo, d += bpp) {
      // Each output pixel takes the source pixel the orientation maps to. With orientation 6 and a
      // 4 x 3 source, output (0,0) takes source (0,2), its bottom-left corner.
      int x = xo, y = yo;
      switch (orientation) {
        case 2:
          x = w - 1 - xo;
          break;
        case 3:
          x = w - 1 - xo, y = h - 1 - yo;
          break;
        case 4:
          y = h - 1 - yo;
          break;
        case 5:
          x = yo, y = xo;
          break;
        case 6:
          x = yo, y = h - 1 - xo;
          break;
        case 7:
          x = w - 1 - yo, y = h - 1 - xo;
          break;
        case 8:
          x = w - 1 - yo, y = xo;
          break;
      }
      // Source rows are taken as packed, w * bpp bytes apart.
      std::memcpy(d, data + (static_cast<std::size_t>(y) * w + x) * bpp, bpp);
    }
  }
}

}  // namespace

void ApplyOrientation(TIEBitmap& bitmap, ImageParams& params, int orientation) {
  // Orientation 1 and out-of-range values leave the bitmap as it is.
  if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  // The alpha plane turns the same way, as two-byte samples, so it stays aligned with the pixels.
  if (HasAlpha(params, bitmap)) {
    std::vector<std::uint16_t> alpha(params.alpha.size());
    Reorient(reinterpret_cast<const std::uint8_t*>(params.alpha.data()), w, h, 2, orientation,
             reinterpret_cast<std::uint8_t*>(alpha.data()));
    params.alpha = std::move(alpha);
  }
  const bool swap = orientation >= 5;
  TIEBitmap out(swap ? h : w, swap ? w : h, bitmap.PixelFormat());
  // 48-bit RGB uses 6 bytes a pixel; every other format is treated as 3.
  const int bpp = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB ? 6 : 3;
  Reorient(bitmap.ScanLine(0), w, h, bpp, orientation, out.ScanLine(0));
  bitmap = std::move(out);
}

}  // namespace imaging

const std::string& ReadableExtensions() {
  // Built once, on the first call, with the RAW list appended.
  static const std::string text = [] {
    std::string t = " JPG JPEG JPE JFIF TIF TIFF PNG BMP DIB WEBP HEIC HEIF HIF AVIF JXL";
    for (const char* e : kRawExtensions) t += std::string(" ") + e;
    return t + " ";
  }();
  return text;
}

bool IsReadableExtension(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  // The blanks on both sides stop partial matches: "PE" is inside " JPE " but " PE " is not found.
  return !ext.empty() && ReadableExtensions().find(" " + ext + " ") != std::string::npos;
}

const std::vector<std::string>& WritableExtensions() {
  static const std::vector<std::string> list = {"jpg", "jpeg", "tif",  "tiff", "png",
                                                "bmp", "webp", "avif", "jxl"};
  return list;
}

bool IsWritableExtension(const std::string& fileName) {
  std::string ext = UpperExtension(fileName);
  // The extension is lower-cased again to match the lower-case list.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& list = WritableExtensions();
  return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

bool IsRawExtension(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  for (const char* e : kRawExtensions)
    if (ext == e) return true;
  return false;
}

void LoadImageFile(const std::string& path, TIEBitmap& bitmap, ImageParams& params,
                   const Progress& progress) {
  const std::string name = FilePart(path);
  const std::string caption = Res(rsLoadImageCaption) + name;
  try {
    // Read once: pixels and metadata come from these bytes, so the file cannot
    // change between the two, and only a regular file is ever read.
    const std::string bytes = ReadRegularFile(path);
    // An empty file fails here rather than in a format reader.
    if (bytes.empty()) throw Exception("the file is empty");
    const auto* magic = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t got = bytes.size();

    LoadProgress report;
    if (progress) report = [&](double fraction) { return progress(caption, fraction); };
    // The first report can stop the load before any decoding.
    if (ReportProgress(progress, caption, 0.0)) throw Exception("aborted");

    TIEBitmap loaded;
    ImageParams loadedParams;
    imaging::MetadataBlocks blocks;
    bool upright = false;  // LibRaw, libheif and libjxl turn the picture themselves
    const Kind kind = Sniff(magic, got);
    // Only the name is used here: it sends TIFF-like and unrecognised files to LibRaw.
    const bool rawName = IsRawExtension(path);
    switch (kind) {
      case Kind::Jpeg:
        imaging::ReadJpegFile(MemoryStream(bytes).get(), got, loaded, loadedParams, report);
        break;
      case Kind::Png:
        imaging::ReadPngFile(MemoryStream(bytes).get(), got, loaded, loadedParams, report);
        break;
      case Kind::Bmp:
        imaging::ReadBmpFile(bytes, loaded, loadedParams);
        break;
      case Kind::Tiff:
        // TIFF-based RAW files (DNG, CR2, NEF, ARW, ...) go to LibRaw; a DNG is
        // recognised by its content whatever its name.
        if (rawName || !imaging::ReadTiffFile(bytes, loaded, loadedParams, report)) {
          imaging::ReadRawFile(bytes, loaded, loadedParams, report);
          upright = true;
        }
        break;
      case Kind::Heif:
      case Kind::Avif:
        imaging::ReadHeifFile(bytes, loaded, loadedParams, blocks, report);
        upright = true;
        break;
      case Kind::Webp:
        imaging::ReadWebpFile(bytes, loaded, loadedParams, blocks, report);
        break;
      case Kind::Jxl:
        imaging::ReadJxlFile(bytes, loaded, loadedParams, blocks, report);
        upright = true;
        break;
      case Kind::Unknown:
        // Only a RAW extension lets LibRaw guess: it would take some files of
        // certain sizes for headerless camera data.
        if (!rawName) throw Exception("unknown file format");
        imaging::ReadRawFile(bytes, loaded, loadedParams, report);
        upright = true;
        break;
    }
    // Containers take orientation from the blocks their reader filled, and BMP is always 1. Every
    // other kind runs Exiv2 on the same bytes, including RAW files, whose metadata is still
    // collected.
    const int orientation = IsContainer(kind)   ? imaging::ReadMetadataBlocks(blocks, loadedParams)
                            : kind == Kind::Bmp ? 1
                                                : imaging::ReadMetadata(bytes, loadedParams);
    if (!upright) imaging::ApplyOrientation(loaded, loadedParams, orientation);
    // The caller's objects change only after everything succeeded.
    bitmap = std::move(loaded);
    params = std::move(loadedParams);
  } catch (const std::bad_alloc&) {
    throw Exception(Res(rsUnableToLoadImage) + name + " (not enough memory)");
  } catch (const std::exception& e) {
    throw Exception(Res(rsUnableToLoadImage) + name + " (" + e.what() + ")");
  }
}

std::string ImageSoftwareText(const std::string& path) {
  try {
    ImageParams params;
    const std::string bytes = ReadRegularFile(path);
    // An unreadable or unknown file still reaches ReadMetadata, whose failures give an empty
    // software text.
    const Kind kind = Sniff(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (IsContainer(kind))
      imaging::ReadMetadataBlocks(ContainerMetadata(kind, bytes), params);
    else
      imaging::ReadMetadata(bytes, params);
    return params.software;
  } catch (const std::exception&) {
    return {};
  }
}

std::string SaveImageFile(const std::string& path, const TIEBitmap& bitmap, const ImageParams& params,
                          const Progress& progress) {
  const std::string name = FilePart(path);
  const std::string caption = Res(rsSaveImageCaption) + name;
  try {
    const std::string ext = UpperExtension(path);
    Kind kind = Kind::Unknown;
    // The comparison is case-insensitive through UpperExtension; "HEIC" stays Unknown because it
    // is not written.
    if (ext == "JPG" || ext == "JPEG")
      kind = Kind::Jpeg;
    else if (ext == "TIF" || ext == "TIFF")
      kind = Kind::Tiff;
    else if (ext == "PNG")
      kind = Kind::Png;
    else if (ext == "BMP")
      kind = Kind::Bmp;
    else if (ext == "WEBP")
      kind = Kind::Webp;
    else if (ext == "AVIF")
      kind = Kind::Avif;
    else if (ext == "JXL")
      kind = Kind::Jxl;
    if (kind == Kind::Unknown) throw Exception("unknown file format \"" + ext + "\"");
    if (bitmap.Empty()) throw Exception("there is no picture to save");

    imaging::SaveProgress report;
    if (progress) report = [&](double fraction) { return progress(caption, fraction); };
    // A stop before this point happens before any temporary file exists.
    imaging::CheckSaveProgress(report, 0.0);
    // The temporary file beside the target is taken first, so that a folder that
    // cannot be written fails before the encoding; it is renamed as the last step
    // and removed when the encoding fails or is stopped.
    // JPEG and BMP hold no alpha: the picture goes as it looks over white.
    const bool flatten = (kind == Kind::Jpeg || kind == Kind::Bmp) && imaging::HasAlpha(params, bitmap);
    // The flattened copy is made only when needed; `picture` refers to it or to the caller's
    // bitmap.
    const TIEBitmap flat = flatten ? imaging::FlattenOverWhite(bitmap, params) : TIEBitmap{};
    const TIEBitmap& picture = flatten ? flat : bitmap;
    std::vector<std::string> leftOut;
    ReplaceFileWith(path, [&](int fd) {
      leftOut = WriteImage(kind, fd, path, picture, params, report);
      // The final report can still stop the save after all bytes are written, and the temporary
      // file is then discarded.
      imaging::CheckSaveProgress(report, 1.0);
    });
    std::string warning = flatten ? Res(rsAlphaFlattened) : std::string();
    // For example, flattening plus leftOut {"MakerNote", "UserComment"} gives "name: <flattened
    // text>; <tags text>MakerNote, UserComment".
    if (!leftOut.empty()) warning += (flatten ? "; " : "") + Res(rsExifTagsLeftOut);
    for (std::size_t i = 0; i < leftOut.size(); ++i) warning += (i ? ", " : "") + leftOut[i];
    return warning.empty() ? warning : name + ": " + warning;
  } catch (const StoppedException&) {
    throw StoppedException(Res(rsSaveStopped) + name);
  } catch (const std::bad_alloc&) {
    throw Exception(Res(rsUnableToSaveImage) + name + " (not enough memory)");
  } catch (const std::exception& e) {
    throw Exception(Res(rsUnableToSaveImage) + name + " (" + e.what() + ")");
  }
}

}  // namespace velmora
