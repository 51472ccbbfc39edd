#pragma once
// JPEG decoding and encoding on libjpeg-turbo, shared by TMBitmap's file I/O and
// the imaging layer. Truncated or corrupt data fails the decode even where
// libjpeg itself would only warn and fill the rest of the picture with grey.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Receives the decoded picture row by row, top row first.
class JpegRowSink {
 public:
  virtual ~JpegRowSink() = default;
  // Called once before the first row, and before the decoder allocates
  // anything picture-sized; channels is 1 (grey) or 3 (R, G, B).
  // May throw to refuse the picture (too large, out of memory).
  virtual void Begin(int width, int height, int channels) = 0;
  // Where row y goes: width * channels bytes.
  virtual std::uint8_t* Row(int y) = 0;
};

// The JFIF density: unit 0 gives only the aspect ratio, 1 dots per inch, 2 dots
// per centimetre.
struct JpegDensity {
  int unit = 0;
  int x = 1;
  int y = 1;
};

struct JpegReadInfo {
  int quality = 0;  // estimated from the luminance quantisation table; 0 when unknown
  bool progressive = false;
  bool grey = false;    // the file holds one grey channel
  JpegDensity density;  // from the JFIF header; the default when there is none
  // Bytes from the start of the stream to the first scan's data (set before
  // JpegRowSink::Begin): the rest is all the compressed picture can be.
  std::uint64_t headerBytes = 0;
  // Bytes per pixel of the coefficient buffer libjpeg fills before the first
  // row of a file of several scans (progressive ones); 0 for one scan. Set
  // before JpegRowSink::Begin.
  int bufferedBytesPerPixel = 0;
};

// Fraction 0..1 of the rows decoded so far; returns true to stop.
using JpegProgress = std::function<bool(double fraction)>;

// Decodes the whole file. Grey files are delivered as one channel when keepGrey
// is set, otherwise as RGB; CMYK and YCCK files always arrive as RGB. Throws
// Exception on any failure (the sink may hold a partial picture then).
void ReadJpeg(std::FILE* file, JpegRowSink& sink, JpegReadInfo& info, bool keepGrey = false,
              const JpegProgress& progress = {});

// Bytes put into an encoded stream just before one of its header segments
// (0: the start of image, then each marker segment up to the start of scan).
struct JpegInsert {
  int before = 0;
  std::string bytes;
};

// Encodes width x height pixels; row(y) returns width * channels bytes of row y
// (channels 1 or 3). Quality is clamped to 1..100. The inserts, in order of
// their segments, go into the header as the stream is written.
void WriteJpeg(std::FILE* file, int width, int height, int channels,
               const std::function<const std::uint8_t*(int y)>& row, int quality, bool progressive = false,
               const JpegDensity& density = {}, const std::vector<JpegInsert>& inserts = {});

// What `changed` holds beyond `plain` as inserts, when it is `plain` with whole
// segments added to its header and nothing else touched; Exception otherwise.
std::vector<JpegInsert> JpegHeaderInserts(std::string_view plain, std::string_view changed);

// The quality setting of a libjpeg-style quantisation table in natural order;
// 0 when the table matches no quality.
int EstimateJpegQuality(const std::uint16_t* table64);

}  // namespace velmora
