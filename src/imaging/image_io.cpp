#include "imaging/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "support/exception.h"

namespace velmora {
namespace {

using imaging::LoadProgress;

enum class Kind { Jpeg, Png, Tiff, Bmp, Unknown };

// Camera RAW extensions LibRaw reads.
constexpr const char* kRawExtensions[] = {"DNG", "CR2", "CR3", "CRW", "NEF", "NRW", "ARW", "SRF", "SR2",
                                          "ORF", "RW2", "RWL", "RAW", "PEF", "RAF", "SRW", "3FR", "ERF",
                                          "KDC", "DCR", "MRW", "MOS", "MEF", "IIQ", "X3F"};

std::string FilePart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UpperExtension(const std::string& path) {
  const std::string name = FilePart(path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

Kind Sniff(const unsigned char* b, std::size_t n) {
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
  if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0 ||
                 std::memcmp(b, "II+\0", 4) == 0 || std::memcmp(b, "MM\0+", 4) == 0))
    return Kind::Tiff;
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
  return Kind::Unknown;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemText(int error) { return std::strerror(error); }

// The permission bits a newly created file gets: those of the file it replaces,
// or the usual ones under the process's umask.
mode_t NewFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
      break;
    }
  return 0666 & ~mask;
}

// Removes the temporary file on every way out unless it was renamed.
struct TempFile {
  std::string path;
  bool keep = false;
  ~TempFile() {
    if (!path.empty() && !keep) ::unlink(path.c_str());
  }
};

void WriteThroughFile(int fd, const std::function<void(std::FILE*)>& write) {
  FilePtr f(::fdopen(fd, "wb"));
  if (!f) {
    ::close(fd);
    throw Exception("cannot write the file (" + SystemText(errno) + ")");
  }
  write(f.get());
  if (std::fflush(f.get()) != 0 || ::fsync(::fileno(f.get())) != 0)
    throw Exception("cannot write the file (" + SystemText(errno) + ")");
  if (std::fclose(f.release()) != 0) throw Exception("cannot write the file (" + SystemText(errno) + ")");
}

}  // namespace

namespace imaging {

void CheckPlausibleSize(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                        std::uint64_t fileSize, std::uint64_t maxRatio) {
  const std::uint64_t need = width * height * bytesPerPixel;
  if (need > fileSize * maxRatio + (1u << 20))
    throw Exception("the file is too small for the " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels its header claims");
}

void ApplyOrientation(TIEBitmap& bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  const bool swap = orientation >= 5;
  TIEBitmap out(swap ? h : w, swap ? w : h, bitmap.PixelFormat());
  const int bpp = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB ? 6 : 3;
  for (int yo = 0; yo < out.Height(); ++yo) {
    std::uint8_t* d = out.ScanLine(yo);
    for (int xo = 0; xo < out.Width(); ++xo, d += bpp) {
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
      std::memcpy(d, bitmap.ScanLine(y) + static_cast<std::size_t>(x) * bpp, bpp);
    }
  }
  bitmap = std::move(out);
}

}  // namespace imaging

const std::string& ReadableExtensions() {
  static const std::string text = [] {
    std::string t = " JPG JPEG JPE JFIF TIF TIFF PNG BMP DIB";
    for (const char* e : kRawExtensions) t += std::string(" ") + e;
    return t + " ";
  }();
  return text;
}

bool IsReadableExtension(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  return !ext.empty() && ReadableExtensions().find(" " + ext + " ") != std::string::npos;
}

bool IsWritableExtension(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  return ext == "JPG" || ext == "JPEG" || ext == "TIF" || ext == "TIFF" || ext == "PNG" || ext == "BMP";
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
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Exception(SystemText(errno));
    if (S_ISDIR(st.st_mode)) throw Exception("this is a folder, not an image file");
    if (!S_ISREG(st.st_mode)) throw Exception("not a regular file");
    if (st.st_size == 0) throw Exception("the file is empty");
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw Exception(SystemText(errno));
    unsigned char magic[16] = {0};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
    std::rewind(file.get());

    LoadProgress report;
    if (progress) report = [&](double fraction) { return progress(caption, fraction); };
    if (ReportProgress(progress, caption, 0.0)) throw Exception("aborted");

    TIEBitmap loaded;
    ImageParams loadedParams;
    bool upright = false;  // LibRaw turns the picture itself
    const Kind kind = Sniff(magic, got);
    const bool rawName = IsRawExtension(path);
    switch (kind) {
      case Kind::Jpeg:
        imaging::ReadJpegFile(file.get(), fileSize, loaded, loadedParams, report);
        break;
      case Kind::Png:
        imaging::ReadPngFile(file.get(), fileSize, loaded, loadedParams, report);
        break;
      case Kind::Bmp:
        imaging::ReadBmpFile(path, loaded, loadedParams);
        break;
      case Kind::Tiff:
        // TIFF-based RAW files (DNG, CR2, NEF, ARW, ...) go to LibRaw; a DNG is
        // recognised by its content whatever its name.
        if (rawName || !imaging::ReadTiffFile(path, fileSize, loaded, loadedParams, report)) {
          imaging::ReadRawFile(path, loaded, loadedParams, report);
          upright = true;
        }
        break;
      case Kind::Unknown:
        // Only a RAW extension lets LibRaw guess: it would take some files of
        // certain sizes for headerless camera data.
        if (!rawName) throw Exception("unknown file format");
        imaging::ReadRawFile(path, loaded, loadedParams, report);
        upright = true;
        break;
    }
    file.reset();
    const int orientation = kind == Kind::Bmp ? 1 : imaging::ReadMetadata(path, loadedParams);
    if (!upright) imaging::ApplyOrientation(loaded, orientation);
    bitmap = std::move(loaded);
    params = std::move(loadedParams);
  } catch (const std::bad_alloc&) {
    throw Exception(Res(rsUnableToLoadImage) + name + " (not enough memory)");
  } catch (const std::exception& e) {
    throw Exception(Res(rsUnableToLoadImage) + name + " (" + e.what() + ")");
  }
}

void SaveImageFile(const std::string& path, const TIEBitmap& bitmap, const ImageParams& params) {
  const std::string name = FilePart(path);
  TempFile temp;
  try {
    const std::string ext = UpperExtension(path);
    Kind kind = Kind::Unknown;
    if (ext == "JPG" || ext == "JPEG")
      kind = Kind::Jpeg;
    else if (ext == "TIF" || ext == "TIFF")
      kind = Kind::Tiff;
    else if (ext == "PNG")
      kind = Kind::Png;
    else if (ext == "BMP")
      kind = Kind::Bmp;
    if (kind == Kind::Unknown) throw Exception("unknown file format \"" + ext + "\"");
    if (bitmap.Empty()) throw Exception("there is no picture to save");

    // Written beside the target and renamed over it at the end, so that a
    // failed save leaves an existing file as it was.
    std::string pattern = FolderPart(path) + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
      throw Exception("cannot create a file in " + FolderPart(path) + " (" + SystemText(errno) + ")");
    temp.path = buffer.data();

    switch (kind) {
      case Kind::Jpeg:
        WriteThroughFile(fd, [&](std::FILE* f) { imaging::WriteJpegFile(f, bitmap, params); });
        break;
      case Kind::Png:
        WriteThroughFile(fd, [&](std::FILE* f) { imaging::WritePngFile(f, bitmap, params); });
        break;
      case Kind::Tiff:
        ::close(fd);
        imaging::WriteTiffFile(temp.path, bitmap, params);
        break;
      default:
        ::close(fd);
        imaging::WriteBmpFile(temp.path, bitmap);
        break;
    }
    if (kind != Kind::Bmp) imaging::WriteMetadata(temp.path, params, bitmap.Width(), bitmap.Height());
    {
      // Exiv2 rewrites the file by name, so the final contents are synced here.
      const int sync = ::open(temp.path.c_str(), O_RDONLY);
      if (sync >= 0) {
        const int rc = ::fsync(sync);
        ::close(sync);
        if (rc != 0) throw Exception("cannot write the file (" + SystemText(errno) + ")");
      }
    }
    if (::chmod(temp.path.c_str(), NewFileMode(path)) != 0)
      throw Exception("cannot set the file's permissions (" + SystemText(errno) + ")");
    if (::rename(temp.path.c_str(), path.c_str()) != 0)
      throw Exception("cannot replace " + name + " (" + SystemText(errno) + ")");
    temp.keep = true;
  } catch (const std::bad_alloc&) {
    throw Exception(Res(rsUnableToSaveImage) + name + " (not enough memory)");
  } catch (const std::exception& e) {
    throw Exception(Res(rsUnableToSaveImage) + name + " (" + e.what() + ")");
  }
}

}  // namespace velmora
