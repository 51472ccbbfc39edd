#include "image/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image/mbitmap.h"
#include "image/pixel_memory.h"
#include "support/exception.h"

namespace velmora {
namespace {

// libjpeg reports errors by calling error_exit, which must not return. We jump
// back to the function that set the jump buffer; that function keeps only plain
// locals so no destructor is skipped.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings that mean the picture data is damaged; libjpeg would carry on and
// hand back a partly grey picture, which must count as a failed load.
bool IsDamageWarning(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
      return true;
    default:
      return false;
  }
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && IsDamageWarning(cinfo->err->msg_code)) OnError(cinfo);
  // Other warnings and trace messages are not shown.
}

void InitErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.message[0] = 0;
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  bool created = false;
  std::vector<std::uint8_t> cmyk;  // one CMYK row when the file holds four channels
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

constexpr std::uint16_t kStdLuminance[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

// Returns false when the decode stopped through a libjpeg error (message in d.err).
// Only plain locals live here: see ErrorManager.
bool DecodeCore(Decompressor& d, std::FILE* file, JpegRowSink& sink, JpegReadInfo& info, bool keepGrey,
                const JpegProgress& progress) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  cinfo.err = &d.err.pub;
  InitErrors(d.err);
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  d.created = true;
  jpeg_stdio_src(&cinfo, file);
  {
    const long start = std::ftell(file);
    jpeg_read_header(&cinfo, TRUE);
    const long now = std::ftell(file);
    if (start >= 0 && now >= start)
      info.headerBytes = static_cast<std::uint64_t>(now - start) - cinfo.src->bytes_in_buffer;
  }

  CheckImageDimensions(cinfo.image_width, cinfo.image_height);

  info.progressive = cinfo.progressive_mode != 0;
  info.quality = cinfo.quant_tbl_ptrs[0] ? EstimateJpegQuality(cinfo.quant_tbl_ptrs[0]->quantval) : 0;
  info.grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (cinfo.saw_JFIF_marker) info.density = {cinfo.density_unit, cinfo.X_density, cinfo.Y_density};

  int channels = 3;
  bool fourChannels = false;
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
    fourChannels = true;
  } else if (info.grey && keepGrey) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    channels = 1;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  // The sink sees the size before libjpeg allocates anything picture-sized:
  // starting a file of several scans (progressive ones) allocates its whole
  // coefficient buffer and reads every scan into it.
  if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components) {
    int blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks += cinfo.comp_info[c].h_samp_factor * cinfo.comp_info[c].v_samp_factor;
    const int full = std::max(1, cinfo.max_h_samp_factor * cinfo.max_v_samp_factor);
    info.bufferedBytesPerPixel = (2 * blocks + full - 1) / full;  // 64 coefficients of 2 bytes per 64 pixels
  }
  jpeg_calc_output_dimensions(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  sink.Begin(width, height, channels);
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) != width || static_cast<int>(cinfo.output_height) != height)
    throw Exception("unexpected JPEG decoder output");
  if (fourChannels) d.cmyk.resize(static_cast<std::size_t>(width) * 4);
  // Adobe writes CMYK inverted (0 = full ink); other writers do not.
  const bool inverted = cinfo.saw_Adobe_marker != 0;

  int lastStep = -1;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    std::uint8_t* dest = sink.Row(y);
    JSAMPROW row = fourChannels ? d.cmyk.data() : dest;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (fourChannels) {
      const std::uint8_t* s = d.cmyk.data();
      for (int x = 0; x < width; ++x, s += 4, dest += 3) {
        int c = s[0], m = s[1], ye = s[2], k = s[3];
        if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
        dest[0] = static_cast<std::uint8_t>(c * k / 255);
        dest[1] = static_cast<std::uint8_t>(m * k / 255);
        dest[2] = static_cast<std::uint8_t>(ye * k / 255);
      }
    }
    const int step = static_cast<int>(100.0 * (y + 1) / height);
    if (progress && step != lastStep) {
      lastStep = step;
      if (progress((y + 1) / static_cast<double>(height))) throw Exception("aborted");
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The header segments of a stream, start of image first, up to and including
// the start of scan; none when the header is incomplete or damaged.
std::vector<std::string_view> HeaderSegments(std::string_view jpeg) {
  std::vector<std::string_view> segments;
  if (jpeg.size() < 2 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8)
    return {};
  segments.push_back(jpeg.substr(0, 2));
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.data() + at);
    const std::size_t length = 2 + (p[2] << 8 | p[3]);
    if (p[0] != 0xFF || length < 4 || at + length > jpeg.size()) return {};
    segments.push_back(jpeg.substr(at, length));
    if (p[1] == 0xDA) return segments;
    at += length;
  }
  return {};
}

// libjpeg's output into a stdio stream, with the inserts put into the header
// on the first flush: the header is written before any picture data and is far
// smaller than the buffer.
struct Destination {
  jpeg_destination_mgr pub{};
  std::FILE* file = nullptr;
  const std::vector<JpegInsert>* inserts = nullptr;
  bool headerDone = false;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(std::size_t{1} << 16);

  static Destination& Of(j_compress_ptr cinfo) { return *reinterpret_cast<Destination*>(cinfo->dest); }
  bool Put(const void* data, std::size_t size) { return std::fwrite(data, 1, size, file) == size; }
  void Flush(j_compress_ptr cinfo, std::size_t size) {
    // libjpeg's error exit jumps past destructors: nothing that owns memory may
    // be alive when it is called.
    const int error = Write(size);
    if (error != 0) ERREXIT(cinfo, error);
    pub.next_output_byte = buffer.data();
    pub.free_in_buffer = buffer.size();
  }
  // Writes the first `size` bytes of the buffer; 0, or the libjpeg error code.
  int Write(std::size_t size) {
    std::string_view pending(reinterpret_cast<const char*>(buffer.data()), size);
    if (!headerDone && !inserts->empty()) {
      const std::vector<std::string_view> header = HeaderSegments(pending);
      if (header.empty()) return JERR_BAD_LENGTH;
      auto insert = inserts->begin();
      for (std::size_t i = 0; i < header.size(); ++i) {
        for (; insert != inserts->end() && insert->before == static_cast<int>(i); ++insert)
          if (!Put(insert->bytes.data(), insert->bytes.size())) return JERR_FILE_WRITE;
        if (!Put(header[i].data(), header[i].size())) return JERR_FILE_WRITE;
      }
      pending.remove_prefix(
          static_cast<std::size_t>(header.back().data() + header.back().size() - pending.data()));
    }
    headerDone = true;
    return Put(pending.data(), pending.size()) ? 0 : JERR_FILE_WRITE;
  }
  static void Init(j_compress_ptr cinfo) {
    Destination& d = Of(cinfo);
    d.pub.next_output_byte = d.buffer.data();
    d.pub.free_in_buffer = d.buffer.size();
  }
  static boolean Empty(j_compress_ptr cinfo) {
    Destination& d = Of(cinfo);
    d.Flush(cinfo, d.buffer.size());
    return TRUE;
  }
  static void Term(j_compress_ptr cinfo) {
    Destination& d = Of(cinfo);
    d.Flush(cinfo, d.buffer.size() - d.pub.free_in_buffer);
  }
};

bool EncodeCore(Compressor& c, Destination& dest, int width, int height, int channels,
                const std::function<const std::uint8_t*(int)>& rowOf, int quality, bool progressive,
                const JpegDensity& density) {
  jpeg_compress_struct& cinfo = c.cinfo;
  cinfo.err = &c.err.pub;
  InitErrors(c.err);
  if (setjmp(c.err.jump)) return false;
  jpeg_create_compress(&cinfo);
  c.created = true;
  dest.pub.init_destination = Destination::Init;
  dest.pub.empty_output_buffer = Destination::Empty;
  dest.pub.term_destination = Destination::Term;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  cinfo.density_unit = static_cast<UINT8>(density.unit);
  cinfo.X_density = static_cast<UINT16>(density.x);
  cinfo.Y_density = static_cast<UINT16>(density.y);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rowOf(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

int EstimateJpegQuality(const std::uint16_t* table) {
  int best = 0;
  long bestDiff = -1;
  for (int q = 1; q <= 100; ++q) {
    const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
    long diff = 0;
    for (int i = 0; i < 64; ++i) {
      long v = (kStdLuminance[i] * scale + 50) / 100;
      if (v < 1) v = 1;
      if (v > 255) v = 255;
      diff += std::labs(v - table[i]);
    }
    if (bestDiff < 0 || diff < bestDiff) bestDiff = diff, best = q;
  }
  // A table far from every scaled standard table was not made by a quality setting.
  return bestDiff <= 64 ? best : 0;
}

void ReadJpeg(std::FILE* file, JpegRowSink& sink, JpegReadInfo& info, bool keepGrey,
              const JpegProgress& progress) {
  Decompressor d;
  if (!DecodeCore(d, file, sink, info, keepGrey, progress))
    throw Exception(std::string("damaged JPEG data (") + d.err.message + ")");
}

void WriteJpeg(std::FILE* file, int width, int height, int channels,
               const std::function<const std::uint8_t*(int y)>& row, int quality, bool progressive,
               const JpegDensity& density, const std::vector<JpegInsert>& inserts) {
  if (width <= 0 || height <= 0) throw Exception("cannot write an empty picture as JPEG");
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  // Optimised Huffman tables need every quantised coefficient before the first
  // byte of picture data: libjpeg keeps them all, two bytes each, as many as
  // the picture has samples after chroma subsampling.
  const auto blocks = [](int n) { return (static_cast<std::size_t>(n) + 15) / 16 * 16; };
  MapHeapAhead(blocks(width) * blocks(height) * (channels == 1 ? 2 : 3) + (std::size_t{2} << 20));
  Compressor c;
  Destination dest;
  dest.file = file;
  dest.inserts = &inserts;
  if (!EncodeCore(c, dest, width, height, channels, row, quality, progressive, density))
    throw Exception(std::string("JPEG encoding failed (") + c.err.message + ")");
  if (std::fflush(file) != 0 || std::ferror(file)) throw Exception("could not write the JPEG data");
}

std::vector<JpegInsert> JpegHeaderInserts(std::string_view plain, std::string_view changed) {
  const std::vector<std::string_view> from = HeaderSegments(plain), to = HeaderSegments(changed);
  auto rest = [](std::string_view jpeg, std::string_view last) {
    return jpeg.substr(static_cast<std::size_t>(last.data() + last.size() - jpeg.data()));
  };
  if (from.empty() || to.empty() || rest(plain, from.back()) != rest(changed, to.back()))
    throw Exception("the JPEG stream changed beyond its header");
  std::vector<JpegInsert> inserts;
  std::size_t i = 0;
  for (const std::string_view segment : to) {
    if (i < from.size() && segment == from[i]) {
      ++i;
      continue;
    }
    if (i == from.size()) throw Exception("the JPEG stream changed beyond its header");
    if (inserts.empty() || inserts.back().before != static_cast<int>(i))
      inserts.push_back({static_cast<int>(i), {}});
    inserts.back().bytes += segment;
  }
  if (i != from.size()) throw Exception("the JPEG header lost a segment");
  return inserts;
}

}  // namespace velmora
