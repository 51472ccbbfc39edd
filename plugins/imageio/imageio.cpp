// imageio — the codec plug-in for Velmora's own picture formats.
//
// The program talks to it through one exported entry, WxInitDll, which returns a
// table of five C functions (image/imageio_abi.h). Pictures are exchanged as
// complete BMP file images in memory blocks (image/global_memory.h).
//
// File layout (all four formats; integers little-endian):
//
//   offset  size  field
//        0     4  signature: "VQIG" for a grey picture, "VQIC" for a colour one
//        4     1  layout version, 1
//        5     1  packing: 0 = stored, 1 = zlib (deflate stream)
//        6     2  reserved, 0
//        8     4  width in pixels, 1..32767
//       12     4  height in pixels, 1..32767
//       16     4  payload length in bytes; the file ends right after the payload
//       20     -  payload: the pixel rows from top to bottom without padding,
//                 one byte per pixel (grey) or R, G, B bytes (colour);
//                 with packing 1 the payload is the zlib stream of those rows
//
//   ".VQI"  grey, stored      ".VQIE"  grey, zlib
//   ".RGB"  colour, stored    ".RGBE"  colour, zlib
//
// The program converts pictures to grey before writing the grey formats; the
// plug-in refuses colour input for them rather than guess a conversion. Reading
// decides by the file's content, not its name. Every size is checked against
// the data present before anything is allocated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/global_memory.h"
#include "image/imageio_abi.h"

namespace {

// Caps width and height of both file and BMP input, so every pixel count is computed in 64 bits
// without overflow and the file size limit in ReadWholeFile follows from it.
constexpr std::uint32_t kMaxDimension = 32767;
// Payload starts here, and the header's payload length must equal the file size minus this.
constexpr std::size_t kHeaderSize = 20;

// Per-thread error state. Plain arrays only: thread-local objects with
// destructors would keep the library from ever being unloaded.
thread_local std::uint16_t lastError = 0;
// The failure text of the last call on this thread, emptied by ClearError at the start of each
// read or write, so it describes only the latest call.
thread_local char lastDetail[512] = {0};

// Helpers throw this with a message meant for the user; each table function catches it and copies
// the text into the per-thread state, so no exception crosses the C interface.
struct Failure {
  std::string text;
};

// Called first in every read and write, so a successful call leaves code 0 and an empty text.
void ClearError() {
  lastError = 0;
  lastDetail[0] = 0;
}

// The code is always 1; snprintf cuts text longer than 511 bytes and still ends it with a zero
// byte.
void SetError(const std::string& text) {
  lastError = 1;
  std::snprintf(lastDetail, sizeof lastDetail, "%s", text.c_str());
}

// Little-endian; the top byte is widened before the 24-bit shift so a byte of 0x80 or more cannot
// reach the sign bit of int: bytes 10 00 00 00 give 16.
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Least significant byte first: 2835 is written as 13 0B 00 00.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Rows run top to bottom without padding, width times channels bytes each, the same order as a
// stored payload, so stored files are copied as they are.
struct Picture {
  std::uint32_t width = 0, height = 0;
  int channels = 0;  // 1 grey, 3 R, G, B
  std::vector<std::uint8_t> pixels;
};

// Only the part after the last '/', so messages name the file but not its folder.
std::string BaseName(const char* fileName) {
  const char* slash = std::strrchr(fileName, '/');
  return slash ? slash + 1 : fileName;
}

// ASCII letters only are upper-cased: "a.rgbe" gives "RGBE"; a name without a dot gives an empty
// string, which WriteToFileImpl rejects as an unknown format.
std::string UpperExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext;
}

// ---- BMP file images -----------------------------------------------------------

// Accepts what the program hands over: uncompressed 8-bit (with a palette),
// 24-bit and 32-bit images, bottom-up or top-down.
Picture DecodeBmp(const std::uint8_t* data, std::size_t size, bool wantGrey) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, enough for every field read
  // below, the last at offset 46.
  if (size < 54 || data[0] != 'B' || data[1] != 'M')
    throw Failure{"the picture handed over is not a BMP image"};
  const std::uint32_t pixelOffset = Get32(data + 10);
  const std::uint32_t infoSize = Get32(data + 14);
  // Since size is at least 54 the subtraction cannot wrap, and the bound keeps the palette pointer
  // at data + 14 + infoSize inside the block.
  if (infoSize < 40 || infoSize > size - 14) throw Failure{"the BMP image's header is damaged"};
  const std::int32_t w = static_cast<std::int32_t>(Get32(data + 18));
  const std::int32_t hRaw = static_cast<std::int32_t>(Get32(data + 22));
  const std::uint16_t bits = Get16(data + 28);
  const std::uint32_t compression = Get32(data + 30);
  std::uint32_t colours = Get32(data + 46);
  // A negative height means top-down rows; INT32_MIN is refused because negating it overflows.
  if (w <= 0 || hRaw == 0 || hRaw == INT32_MIN) throw Failure{"the BMP image has no pixels"};
  const std::uint32_t h = static_cast<std::uint32_t>(hRaw < 0 ? -hRaw : hRaw);
  if (static_cast<std::uint32_t>(w) > kMaxDimension || h > kMaxDimension)
    throw Failure{"the BMP image is larger than 32767 pixels"};
  if (bits != 8 && bits != 24 && bits != 32) throw Failure{"unsupported BMP pixel depth"};
  // Bitfield compression (3) is accepted only at 32 bits; its masks are not read, and each pixel's
  // first three bytes are taken as B, G, R.
  if (compression != 0 && !(compression == 3 && bits == 32)) throw Failure{"unsupported BMP compression"};
  if (bits == 8) {
    // A count of 0 means a full 256-entry palette, and the palette must end before the pixels:
    // info size 40 with 256 colours needs pixelOffset of at least 14 + 40 + 1024 = 1078.
    if (colours == 0) colours = 256;
    if (colours > 256) throw Failure{"the BMP image's palette is damaged"};
    if (14 + static_cast<std::uint64_t>(infoSize) + colours * 4ull > pixelOffset)
      throw Failure{"the BMP image's palette is damaged"};
  }
  // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
  // pixelOffset is checked first so size - pixelOffset cannot wrap; the product is 64-bit.
  if (pixelOffset > size || stride * h > size - pixelOffset) throw Failure{"the BMP image is truncated"};

  Picture pic;
  pic.width = static_cast<std::uint32_t>(w);
  pic.height = h;
  const std::uint8_t* palette = data + 14 + infoSize;
  // Grey only when every palette entry has equal B, G and R, so 24- and 32-bit input never counts
  // as grey even when its pixels are.
  bool grey = bits == 8;
  if (bits == 8)
    for (std::uint32_t i = 0; i < colours && grey; ++i)
      grey = palette[4 * i] == palette[4 * i + 1] && palette[4 * i + 1] == palette[4 * i + 2];
  if (wantGrey && !grey) throw Failure{"this format holds grey pictures only: an 8-bit grey image is needed"};
  // The channel count follows the target format, not the input: grey output keeps one byte, colour
  // output expands any input to three.
  pic.channels = wantGrey ? 1 : 3;
  pic.pixels.resize(static_cast<std::size_t>(pic.width) * h * pic.channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    // With a positive height the file stores the bottom row first, while y counts output rows from
    // the top.
    const std::uint32_t fileRow = hRaw < 0 ? y : h - 1 - y;
    const std::uint8_t* s = data + pixelOffset + stride * fileRow;
    std::uint8_t* d = pic.pixels.data() + static_cast<std::size_t>(y) * pic.width * pic.channels;
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      std::uint8_t r, g, b;
      if (bits == 8) {
        const std::uint8_t i = s[x];
        // An index at or beyond the palette's count is refused; with 256 colours every byte is in
        // range.
        if (i >= colours) throw Failure{"the BMP image uses a colour outside its palette"};
        b = palette[4 * i], g = palette[4 * i + 1], r = palette[4 * i + 2];
      } else {
        const std::uint8_t* p = s + x * (bits / 8);
        b = p[0], g = p[1], r = p[2];
      }
      // For grey the R byte is used, which equals G and B after the palette check.
      if (pic.channels == 1)
        d[x] = r;
      else
        d[3 * x] = r, d[3 * x + 1] = g, d[3 * x + 2] = b;
    }
  }
  return pic;
}

// Writes a bottom-up BMP with a 40-byte info header: 8-bit with a 256-entry grey ramp for one
// channel, 24-bit otherwise; a 3 x 2 colour picture has stride (72 + 31) / 32 * 4 = 12 and size 54
// + 24 = 78.
velmora::MemBlock EncodeBmp(const Picture& pic) {
  const bool grey = pic.channels == 1;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(pic.width) * (grey ? 8 : 24) + 31) / 32) * 4;
  const std::uint32_t paletteBytes = grey ? 1024 : 0;
  const std::uint32_t offset = 54 + paletteBytes;
  const std::uint64_t size = offset + stride * pic.height;
  velmora::MemBlock block = velmora::MemBlockAlloc(static_cast<std::size_t>(size));
  // A failed allocation becomes bad_alloc, which the callers report as "not enough memory".
  if (!block) throw std::bad_alloc();
  auto* out = static_cast<std::uint8_t*>(block);
  // Zeroing header and palette leaves every field not set below at 0, such as compression and the
  // palette's fourth bytes.
  std::memset(out, 0, offset);
  out[0] = 'B', out[1] = 'M';
  Put32(out + 2, static_cast<std::uint32_t>(size));
  Put32(out + 10, offset);
  Put32(out + 14, 40);
  Put32(out + 18, pic.width);
  Put32(out + 22, pic.height);
  Put16(out + 26, 1);
  Put16(out + 28, grey ? 8 : 24);
  Put32(out + 34, static_cast<std::uint32_t>(stride * pic.height));
  Put32(out + 38, 2835), Put32(out + 42, 2835);
  if (grey) {
    Put32(out + 46, 256);
    // Entry i holds B = G = R = i, so each index equals its grey level and grey rows are copied
    // unchanged.
    for (int i = 0; i < 256; ++i)
      out[54 + 4 * i] = out[55 + 4 * i] = out[56 + 4 * i] = static_cast<std::uint8_t>(i);
  }
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    // Top row y goes to file row height - 1 - y, because a positive height means bottom-up.
    std::uint8_t* d = out + offset + stride * (pic.height - 1 - y);
    const std::uint8_t* s = pic.pixels.data() + static_cast<std::size_t>(y) * pic.width * pic.channels;
    if (grey) {
      std::memcpy(d, s, pic.width);
    } else {
      for (std::uint32_t x = 0; x < pic.width; ++x)
        d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
    }
    // The pixel area is not covered by the header memset, so each row's padding is zeroed here.
    std::memset(d + static_cast<std::size_t>(pic.width) * pic.channels, 0,
                stride - static_cast<std::size_t>(pic.width) * pic.channels);
  }
  return block;
}

// ---- our files -----------------------------------------------------------------

std::vector<std::uint8_t> ReadWholeFile(const char* fileName) {
  // O_CLOEXEC keeps the descriptor out of any process the program starts meanwhile.
  const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw Failure{std::string("cannot open ") + BaseName(fileName) + " (" + std::strerror(errno) + ")"};
  struct stat st {};
  // Directories, pipes and devices are refused: only a regular file's st_size gives the length to
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure{BaseName(fileName) + " is not a picture file"};
  }
  // Header plus the largest colour picture, stored.
  const std::uint64_t limit = kHeaderSize + 3ull * kMaxDimension * kMaxDimension;
  // The size is checked before the buffer is allocated.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    throw Failure{BaseName(fileName) + " is too large for a picture file"};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // Short reads continue and EINTR retries; end of file or an error stops, and the buffer is
  // trimmed to what arrived, leaving DecodeFile's length checks to judge a shortened file.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

Picture DecodeFile(const std::vector<std::uint8_t>& file, const std::string& name) {
  // Every message it builds starts with the file name.
  const auto damaged = [&](const std::string& why) { return Failure{name + ": " + why}; };
  if (file.size() < kHeaderSize) throw damaged("the file is too short for a picture");
  // The signature alone decides grey or colour; the name plays no part when reading.
  const bool grey = std::memcmp(file.data(), "VQIG", 4) == 0;
  if (!grey && std::memcmp(file.data(), "VQIC", 4) != 0) throw damaged("not a VQI/RGB picture file");
  if (file[4] != 1) throw damaged("unknown layout version");
  const int packing = file[5];
  // Packing must be 0 or 1 and both reserved bytes must be zero.
  if (packing > 1 || file[6] || file[7]) throw damaged("unknown packing");
  Picture pic;
  pic.width = Get32(file.data() + 8);
  pic.height = Get32(file.data() + 12);
  pic.channels = grey ? 1 : 3;
  const std::uint32_t payload = Get32(file.data() + 16);
  if (pic.width == 0 || pic.height == 0 || pic.width > kMaxDimension || pic.height > kMaxDimension)
    throw damaged("the picture size is out of range");
  // The payload must fill exactly the rest of the file, so trailing or missing bytes are both
  // refused.
  if (payload != file.size() - kHeaderSize) throw damaged("the file's length does not match its header");
  const std::uint64_t raw = static_cast<std::uint64_t>(pic.width) * pic.height * pic.channels;
  if (packing == 0) {
    // A stored payload must be exactly width * height * channels bytes: 100 x 50 colour needs
    // 15000.
    if (payload != raw) throw damaged("the pixel data does not match the picture size");
    pic.pixels.assign(file.begin() + kHeaderSize, file.end());
    return pic;
  }
  // Deflate packs at most 1032 bytes into one; a header claiming more is lying.
  if (raw > 1032ull * payload + 64) throw damaged("the pixel data is too short for the picture size");
  // Output goes straight into the pixel buffer, sized to the exact count.
  pic.pixels.resize(static_cast<std::size_t>(raw));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Failure{"out of memory"};
  z.next_in = const_cast<Bytef*>(file.data() + kHeaderSize);
  z.avail_in = payload;
  std::uint64_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::uint64_t left = raw - produced;
    z.next_out = pic.pixels.data() + produced;
    // avail_out is 32-bit, so output is handed over in pieces of at most 1 GiB and the largest
    // pictures take several inflate calls.
    z.avail_out = static_cast<uInt>(left > (1u << 30) ? (1u << 30) : left);
    const uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    // Z_OK with output room left but no input means the stream was cut short; Z_BUF_ERROR means no
    // progress, as when the output is full before the stream ends.
    if (rc == Z_OK && z.avail_out != 0 && z.avail_in == 0) break;  // input ran out
    if (rc == Z_BUF_ERROR) break;
  }
  // Complete only if the stream ended, filled exactly raw bytes and left no input after it.
  const bool complete = rc == Z_STREAM_END && produced == raw && z.avail_in == 0;
  // The zlib state is released on both paths before any throw.
  inflateEnd(&z);
  if (!complete) throw damaged("the packed pixel data is damaged");
  return pic;
}

// The vector starts zeroed, so reserved bytes 6 and 7 are written as 0.
std::vector<std::uint8_t> EncodeFile(const Picture& pic, bool packed) {
  std::vector<std::uint8_t> out(kHeaderSize);
  std::memcpy(out.data(), pic.channels == 1 ? "VQIG" : "VQIC", 4);
  out[4] = 1;
  out[5] = packed ? 1 : 0;
  Put32(out.data() + 8, pic.width);
  Put32(out.data() + 12, pic.height);
  if (!packed) {
    out.insert(out.end(), pic.pixels.begin(), pic.pixels.end());
  } else {
    // compressBound gives the worst-case size, so compress2 at level 6 works in one call; it
    // updates length to the real size, and the vector is trimmed to it.
    uLongf length = compressBound(static_cast<uLong>(pic.pixels.size()));
    out.resize(kHeaderSize + length);
    if (compress2(out.data() + kHeaderSize, &length, pic.pixels.data(), static_cast<uLong>(pic.pixels.size()),
                  6) != Z_OK)
      throw Failure{"packing the pixel data failed"};
    out.resize(kHeaderSize + length);
  }
  if (out.size() - kHeaderSize > 0xFFFFFFFFu) throw Failure{"the picture is too large for this format"};
  // The payload length is written last because it is known only after packing.
  Put32(out.data() + 16, static_cast<std::uint32_t>(out.size() - kHeaderSize));
  return out;
}

// Beside the target first, then renamed over it: a failed write leaves an
// existing file as it was.
void WriteFileReplacing(const char* fileName, const std::vector<std::uint8_t>& bytes) {
  // "pic.rgb" gives folder ".", "/pic.rgb" gives "/", "a/pic.rgb" gives "a"; the temporary file
  // sits in the target's folder, so rename stays on one file system.
  const std::string target = fileName;
  const auto slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string pattern = folder + "/." + BaseName(fileName) + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back(0);
  // mkstemp fills in the X's and creates the file exclusively.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    throw Failure{std::string("cannot create ") + BaseName(fileName) + " (" + std::strerror(errno) + ")"};
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write returning 0 is counted as ENOSPC.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before it replaces the old file, and a failing close counts as an
  // error as well.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  struct stat st {};
  // The temporary file takes the target's permission bits, or 0644 when the target does not exist
  // yet; the result of fchmodat is not checked.
  if (!error) ::fchmodat(AT_FDCWD, temp.data(), ::stat(fileName, &st) == 0 ? (st.st_mode & 07777) : 0644, 0);
  if (!error && ::rename(temp.data(), fileName) != 0) error = errno;
  // On any error the temporary file is removed and the target stays as it was.
  if (error) {
    ::unlink(temp.data());
    throw Failure{std::string("cannot write ") + BaseName(fileName) + " (" + std::strerror(error) + ")"};
  }
}

// ---- the table -----------------------------------------------------------------

extern "C" std::uint16_t GetErrorImpl() { return lastError; }
// The buffer belongs to the calling thread; its text changes at that thread's next read or write.
extern "C" const char* GetDetailImpl() { return lastDetail; }
// Prints only when the last call on this thread failed.
extern "C" void ErrorDisplayImpl() {
  if (lastError) std::fprintf(stderr, "imageio: %s\n", lastDetail);
}

// Reads the file, decodes it and returns it as a new BMP block; on failure it sets the error state
// and returns null.
extern "C" velmora::MemBlock ReadFromFileImpl(const char* fileName) {
  ClearError();
  try {
    if (!fileName) throw Failure{"no file name"};
    const Picture pic = DecodeFile(ReadWholeFile(fileName), BaseName(fileName));
    return EncodeBmp(pic);
  } catch (const Failure& f) {
    SetError(f.text);
  } catch (const std::bad_alloc&) {
    SetError("not enough memory");
  } catch (...) {
    SetError("reading failed");
  }
  return nullptr;
}

// The third and fourth parameters are not used. The extension alone picks the format, in any
// letter case: "photo.rgbe" writes colour with zlib.
extern "C" void WriteToFileImpl(velmora::MemBlock bmpImage, const char* fileName, const char*, std::int32_t) {
  ClearError();
  try {
    if (!fileName) throw Failure{"no file name"};
    const std::string ext = UpperExtension(BaseName(fileName));
    const bool grey = ext == "VQI" || ext == "VQIE";
    const bool packed = ext == "VQIE" || ext == "RGBE";
    if (!grey && ext != "RGB" && ext != "RGBE") throw Failure{"unknown format: " + BaseName(fileName)};
    const std::size_t size = velmora::MemBlockSize(bmpImage);
    // A null block and an empty one are both refused before decoding.
    if (!bmpImage || size == 0) throw Failure{"no picture handed over"};
    const Picture pic = DecodeBmp(static_cast<const std::uint8_t*>(bmpImage), size, grey);
    WriteFileReplacing(fileName, EncodeFile(pic, packed));
  } catch (const Failure& f) {
    SetError(f.text);
  } catch (const std::bad_alloc&) {
    SetError("not enough memory");
  } catch (...) {
    SetError("writing failed");
  }
}

// Positional initialisation: the order must match the member order of ImageioTable.
const ImageioTable kTable = {GetErrorImpl, GetDetailImpl, ErrorDisplayImpl, ReadFromFileImpl,
                             WriteToFileImpl};

}  // namespace

// The plug-in takes no parameters: any parameter text means the caller expects
// a different plug-in, and it refuses to start.
extern "C" __attribute__((visibility("default"))) void* WxInitDll(const char* params, void*) {
  // Null and empty text both start the plug-in; the table is a static object that lives as long as
  // the library.
  if (params && *params) return nullptr;
  return const_cast<ImageioTable*>(&kTable);
}
