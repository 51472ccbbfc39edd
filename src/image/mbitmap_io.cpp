// TMBitmap file loading and saving by extension (BMP, JPEG, codec plug-in formats).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "image/bmp_codec.h"
#include "image/imageio_abi.h"
#include "image/jpeg_codec.h"
#include "image/mbitmap.h"
#include "image/mbitmap_files.h"
#include "image/plugin_loader.h"
#include "support/exception.h"
#include "support/files.h"

namespace velmora {
namespace {

// Returns everything from the last dot, uppercased: "pic.jpeg" gives ".JPEG". A dot inside a
// folder name ("a.b/c") or no dot at all gives "".
std::string UpperExtension(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const auto dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = fileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Compares against the uppercased extension, so matching ignores case.
bool IsPluginExtension(const std::string& ext) {
  return ext == ".VQI" || ext == ".VQIE" || ext == ".RGB" || ext == ".RGBE";
}

// ---- the codec plug-in -------------------------------------------------------------

std::atomic<const ImageioTable*> codecTable{nullptr};
std::mutex codecLock;

// The library file's presence is checked on every call, even after loading. The table is loaded
// once, with an atomic fast path and the lock held only for the first load.
const ImageioTable& Codec() {
  if (!PluginExists(kCodecLibrary)) throw Exception(Res(rsLibraryNotFound) + kCodecLibrary);
  if (const ImageioTable* t = codecTable.load()) return *t;
  std::lock_guard guard(codecLock);
  if (!codecTable.load()) {
    ModuleHandle module = nullptr;
    const auto* table = static_cast<const ImageioTable*>(LoadPlugin(kCodecLibrary, "", nullptr, module));
    // The table is kept for the program's life: hold a reference of our own so a
    // later unload or reload of the same name cannot pull it away.
    ::dlopen(PluginPath(kCodecLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
    codecTable = table;
  }
  return *codecTable.load();
}

void ThrowCodecError(const ImageioTable& codec) {
  const char* detail = codec.GetDetail();
  // Uses the plug-in's detail text when it is non-empty, and a fixed message otherwise.
  throw Exception(detail && *detail ? detail : "the codec plug-in failed");
}

// Frees the plug-in memory block on scope exit, including when an exception is thrown.
struct BlockOwner {
  MemBlock block = nullptr;
  ~BlockOwner() { MemBlockFree(block); }
};

// ---- files -------------------------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Each row the JPEG decoder fills is held in row_ and converted into the bitmap when the next row
// is requested. The caller must call Flush after decoding to store the last row.
class MBitmapSink : public JpegRowSink {
 public:
  explicit MBitmapSink(TMBitmap& b) : b_(b) {}
  void Begin(int width, int height, int) override {
    // The format is set before the size, so the allocation uses 3-byte pixels.
    b_.SetRawPixelFormat(TPixelFormat::pf24bit);
    b_.SetSize(width, height);
  }
  std::uint8_t* Row(int y) override {
    row_.resize(static_cast<std::size_t>(b_.Width()) * 3);
    // The pending row is stored before the buffer is handed out again.
    Flush();
    pending_ = y;
    return row_.data();
  }
  // JPEG rows arrive as R, G, B; the bitmap holds B, G, R.
  void Flush() {
    if (pending_ < 0) return;
    std::uint8_t* d = b_.ScanLine(pending_);
    for (std::size_t i = 0; i < row_.size(); i += 3)
      d[i] = row_[i + 2], d[i + 1] = row_[i + 1], d[i + 2] = row_[i];
    pending_ = -1;
  }

 private:
  TMBitmap& b_;
  std::vector<std::uint8_t> row_;
  int pending_ = -1;
};

}  // namespace

// The BMP round trip normalises the copy exactly as LoadFromStream would. The trimmed extension is
// searched for as " EXT ", so ".VQIE" matches but ".VQ" does not, and an empty extension gives two
// spaces, which never match.
std::string PluginExchangeImage(const TMBitmap& bitmap, const std::string& fileName) {
  // A working copy through a BMP stream, as the plug-in will see it.
  std::stringstream first;
  bitmap.SaveToStream(first);
  TMBitmap copy;
  first.seekg(0);
  copy.LoadFromStream(first);
  std::string ext = UpperExtension(fileName);
  if (!ext.empty()) ext.erase(0, 1);
  const auto a = ext.find_first_not_of(' '), b = ext.find_last_not_of(' ');
  ext = a == std::string::npos ? std::string() : ext.substr(a, b - a + 1);
  if (std::string(kGreyPluginFormats).find(" " + ext + " ") != std::string::npos &&
      copy.PixelFormat() != TPixelFormat::pf8bit)
    copy.SetPixelFormat(TPixelFormat::pf8bit);  // grey = (21 R + 71 G + 8 B) / 100
  std::stringstream out;
  copy.SaveToStream(out);
  return out.str();
}

// Decoding goes into a separate bitmap that replaces this one only on success. The move assignment
// keeps this object's OnChange and raises it.
void TMBitmap::LoadFromFile(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  TMBitmap loaded;
  // Read through one descriptor, regular files only: a pipe under the name is
  // refused instead of waited for.
  auto read = [&fileName] {
    try {
      return ReadRegularFile(fileName);
    } catch (const std::exception& e) {
      throw Exception("cannot open " + fileName + " (" + e.what() + ")");
    }
  };
  if (ext == ".BMP") {
    const std::string bytes = read();
    DecodeBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), loaded);
  } else if (ext == ".JPG" || ext == ".JPEG") {
    std::string bytes = read();
    // bytes is declared before f, so it outlives the FILE that reads from it.
    std::unique_ptr<std::FILE, FileCloser> f(::fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!f) throw Exception("cannot open " + fileName + " (" + std::strerror(errno) + ")");
    MBitmapSink sink(loaded);
    JpegReadInfo info;
    ReadJpeg(f.get(), sink, info);
    // Stores the last decoded row, which the sink is still holding.
    sink.Flush();
    loaded.NormalizeFormat();
  } else if (IsPluginExtension(ext)) {
    const ImageioTable& codec = Codec();
    BlockOwner image;
    image.block = codec.ReadFromFile(fileName.c_str());
    if (codec.GetError() || !image.block) ThrowCodecError(codec);
    // The plug-in returns a BMP image in its block, read here as a stream.
    std::istringstream in(std::string(static_cast<const char*>(image.block), MemBlockSize(image.block)));
    loaded.LoadFromStream(in);
  } else {
    throw Exception(Res(rsUnknownFileFormat));
  }
  // Quality belongs to this object, not the file, so it is carried over.
  loaded.Quality = Quality;
  *this = std::move(loaded);
}

void TMBitmap::SaveToFile(const std::string& fileName) const {
  const std::string ext = UpperExtension(fileName);
  if (ext == ".BMP") {
    // Straight to the file: a picture of 24 MP is not built in memory twice first.
    ReplaceFileWith(fileName, [&](int fd) {
      FdOutBuffer buffer(fd, fileName);
      std::ostream out(&buffer);
      out.exceptions(std::ios::badbit);
      SaveToStream(out);
      out.flush();
      buffer.Finish();
    });
  } else if (ext == ".JPG" || ext == ".JPEG") {
    if (Empty()) throw Exception("cannot write an empty picture as JPEG");
    const int bpp = BytesPerPixel();
    if (bpp == 0) throw Exception("cannot write this pixel format as JPEG");
    ReplaceFileWith(fileName, [&](int fd) {
      // A duplicate descriptor is used so that fclose closes only the duplicate, leaving fd to
      // ReplaceFileWith.
      std::unique_ptr<std::FILE, FileCloser> stream(::fdopen(::dup(fd), "wb"));
      if (!stream) throw Exception("cannot write " + fileName + " (" + std::strerror(errno) + ")");
      // One row buffer is reused for every row, converted to R, G, B from a palette index or from
      // B, G, R(, A). Alpha is dropped.
      std::vector<std::uint8_t> row(static_cast<std::size_t>(Width()) * 3);
      WriteJpeg(
          stream.get(), Width(), Height(), 3,
          [&](int y) -> const std::uint8_t* {
            const std::uint8_t* s = ScanLine(y);
            for (int x = 0; x < Width(); ++x, s += bpp) {
              if (bpp == 1) {
                const TColor c = Palette()[*s];
                row[3 * x] = GetRValue(c), row[3 * x + 1] = GetGValue(c), row[3 * x + 2] = GetBValue(c);
              } else {
                row[3 * x] = s[2], row[3 * x + 1] = s[1], row[3 * x + 2] = s[0];
              }
            }
            return row.data();
          },
          Quality);
      // release() hands the FILE to fclose so the destructor does not close it again. Any flush,
      // stream or close error throws.
      if (std::fflush(stream.get()) != 0 || std::ferror(stream.get()) || std::fclose(stream.release()) != 0)
        throw Exception("cannot write " + fileName + " (" + std::strerror(errno) + ")");
    });
  } else if (IsPluginExtension(ext)) {
    const ImageioTable& codec = Codec();
    const std::string bmp = PluginExchangeImage(*this, fileName);
    BlockOwner image;
    // The plug-in takes the image in a block from its own allocator, so the BMP bytes are copied
    // into one.
    image.block = MemBlockAlloc(bmp.size());
    if (!image.block) throw std::bad_alloc();
    std::memcpy(image.block, bmp.data(), bmp.size());
    // Errors are reported through GetError, not a return value, so they are checked right after
    // the call.
    codec.WriteToFile(image.block, fileName.c_str(), "", Quality);
    if (codec.GetError()) ThrowCodecError(codec);
  } else {
    throw Exception(Res(rsUnknownFileFormatName) + fileName);
  }
}

}  // namespace velmora
