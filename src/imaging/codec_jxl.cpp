// JPEG XL on libjxl. The codestream's orientation is applied by the decoder
// (the EXIF box's is informative only); EXIF and XMP travel in boxes of the
// container, the colour profile in the codestream.
#include <fcntl.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/version.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

// A metadata box may be stored compressed; it may not unpack beyond this.
constexpr std::size_t kMaxMetadataBox = std::size_t{64} << 20;

struct DecoderDestroy {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderDestroy {
  void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
struct RunnerDestroy {
  void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};
using RunnerPtr = std::unique_ptr<void, RunnerDestroy>;

// Worker threads for this run's share of the cores; none when it has one.
RunnerPtr MakeRunner() {
  const int threads = EngineThreads();
  if (threads <= 1) return RunnerPtr(nullptr);
  RunnerPtr runner(JxlThreadParallelRunnerCreate(nullptr, static_cast<std::size_t>(threads)));
  if (!runner) throw std::bad_alloc();
  return runner;
}

// Debian's libjxl is built to print a trace of every decoding failure on
// standard error, with no switch to turn it off; our own message says what
// failed. Standard error points at /dev/null while the decoder works (nested
// and concurrent decodes share one redirection), never across our own calls.
class QuietStderr {
 public:
  QuietStderr() {
    const std::lock_guard lock(mutex_);
    if (depth_++ > 0) return;
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    ::close(null);
  }
  ~QuietStderr() {
    const std::lock_guard lock(mutex_);
    if (--depth_ > 0 || saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int depth_ = 0;
  static inline int saved_ = -1;
};

JxlDecoderStatus ProcessQuietly(JxlDecoder* dec) {
  const QuietStderr quiet;
  return JxlDecoderProcessInput(dec);
}

[[noreturn]] void Damaged(const std::string& why) { throw Exception("damaged JPEG XL data (" + why + ")"); }

bool IsSrgb(const JxlColorEncoding& c) {
  return (c.color_space == JXL_COLOR_SPACE_GRAY ||
          (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB)) &&
         c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// Collects the EXIF and XMP boxes as the decoder passes them.
class BoxReader {
 public:
  explicit BoxReader(JxlDecoder* dec) : dec_(dec) {}

  void Start() {
    Finish();
    JxlBoxType type;
    if (JxlDecoderGetBoxType(dec_, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    if (std::memcmp(type, "Exif", 4) == 0 && exif_.empty())
      target_ = &exif_;
    else if (std::memcmp(type, "xml ", 4) == 0 && xml_.empty())
      target_ = &xml_;
    else
      return;
    std::uint64_t raw = 0;
    JxlDecoderGetBoxSizeRaw(dec_, &raw);
    target_->resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(raw, 64, kMaxMetadataBox)));
    JxlDecoderSetBoxBuffer(dec_, target_->data(), target_->size());
  }

  void More() {
    if (!target_) Damaged("unexpected box output");
    const std::size_t used = target_->size() - JxlDecoderReleaseBoxBuffer(dec_);
    if (target_->size() >= kMaxMetadataBox) Damaged("a metadata box unpacks to more than 64 MB");
    target_->resize(std::min(target_->size() * 2, kMaxMetadataBox));
    JxlDecoderSetBoxBuffer(dec_, target_->data() + used, target_->size() - used);
  }

  void Finish() {
    if (!target_) return;
    target_->resize(target_->size() - JxlDecoderReleaseBoxBuffer(dec_));
    target_ = nullptr;
  }

  MetadataBlocks Blocks() const {
    MetadataBlocks blocks;
    // The EXIF box starts with a big-endian offset to the TIFF header.
    if (exif_.size() >= 4) {
      const std::uint64_t offset = std::uint64_t{exif_[0]} << 24 | exif_[1] << 16 | exif_[2] << 8 | exif_[3];
      if (offset < exif_.size() - 4)
        blocks.exif.assign(exif_.begin() + 4 + static_cast<long>(offset), exif_.end());
    }
    blocks.xmp.assign(xml_.begin(), xml_.end());
    return blocks;
  }

 private:
  JxlDecoder* dec_;
  std::vector<std::uint8_t> exif_, xml_;
  std::vector<std::uint8_t>* target_ = nullptr;
};

struct Decoded {
  MetadataBlocks metadata;
  bool wide = false;
  std::vector<std::uint16_t> alpha;  // empty when the picture has none
};

// One pass over the file: with `bitmap` the picture too, without it the
// metadata boxes alone.
Decoded Decode(const std::string& bytes, TIEBitmap* bitmap, const LoadProgress& progress) {
  std::unique_ptr<JxlDecoder, DecoderDestroy> dec(JxlDecoderCreate(nullptr));
  if (!dec) throw std::bad_alloc();
  const RunnerPtr runner = bitmap ? MakeRunner() : RunnerPtr(nullptr);
  if (runner &&
      JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
    throw Exception("JPEG XL decoder setup failed");
  int events = JXL_DEC_BOX;
  if (bitmap) events |= JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
  if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS)
    throw Exception("JPEG XL decoder setup failed");
  // Without Brotli compressed boxes stay as they are and are passed over.
  JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  JxlDecoderSetInput(dec.get(), data, bytes.size());
  // The input is closed only once the picture is complete, so that the decoder
  // asking for more before that tells a truncated file from a damaged one.
  bool closed = false;

  Decoded out;
  BoxReader boxes(dec.get());
  JxlBasicInfo info{};
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  int width = 0, height = 0;
  // A grey picture's channel or a picture with alpha, parted into RGB and alpha at the end.
  std::vector<std::uint8_t> packed;
  bool done = false;
  for (;;) {
    const JxlDecoderStatus status = ProcessQuietly(dec.get());
    if (status == JXL_DEC_ERROR) Damaged("the decoder refused it");
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      if (closed || (bitmap && !done)) Damaged("the file is truncated");
      const std::size_t remaining = JxlDecoderReleaseInput(dec.get());
      JxlDecoderSetInput(dec.get(), data + bytes.size() - remaining, remaining);
      JxlDecoderCloseInput(dec.get());
      closed = true;
      continue;
    }
    if (status == JXL_DEC_SUCCESS) break;
    if (status == JXL_DEC_BOX) {
      boxes.Start();
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      boxes.More();
    } else if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) Damaged("no header");
      if (info.have_animation) throw Exception("animated JPEG XL pictures are not supported");
      // The size before the orientation turns it.
      const bool swap = info.orientation >= JXL_ORIENT_TRANSPOSE;
      const std::uint64_t w = swap ? info.ysize : info.xsize, h = swap ? info.xsize : info.ysize;
      CheckImageDimensions(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
      width = static_cast<int>(w), height = static_cast<int>(h);
      out.wide = info.bits_per_sample > 8;
      format.data_type = out.wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
      format.num_channels = (info.num_color_channels == 1 ? 1 : 3) + (info.alpha_bits > 0 ? 1 : 0);
      // The picture and the decoder's own buffers (6 bytes a pixel in all at
      // 8 bits, measured at 24 MP), with alpha its plane and the RGBA picture.
      ReserveImageMemory(width, height,
                         (out.wide ? 6 : 3) + 4 + (info.alpha_bits > 0 ? (out.wide ? 10 : 6) : 0));
      if (progress && progress(0.1)) throw Exception("aborted");
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding original{};
      const bool structured =
          JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                             &original) == JXL_DEC_SUCCESS;
      // A lossy picture whose profile is an ICC one would arrive as linear
      // sRGB, too coarse at 8 bits; sRGB it is. libjxl has no colour management
      // of its own to return the pixels in that profile, so the profile kept is
      // the one of the pixels as decoded, and none for plain sRGB.
      if (!structured && !info.uses_original_profile) {
        JxlColorEncoding srgb{};
        JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
        if (JxlDecoderSetPreferredColorProfile(dec.get(), &srgb) != JXL_DEC_SUCCESS)
          Damaged("no usable colour encoding");
      }
      JxlColorEncoding decodedAs{};
      const bool decodedStructured =
          JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &decodedAs) ==
          JXL_DEC_SUCCESS;
      std::size_t size = 0;
      if (!(decodedStructured && IsSrgb(decodedAs)) &&
          JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
              JXL_DEC_SUCCESS) {
        out.metadata.icc.resize(size);
        if (JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           out.metadata.icc.data(), size) != JXL_DEC_SUCCESS)
          Damaged("unreadable colour profile");
      }
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      if (!bitmap || width == 0) Damaged("picture data before the header");
      std::size_t need = 0;
      if (JxlDecoderImageOutBufferSize(dec.get(), &format, &need) != JXL_DEC_SUCCESS)
        Damaged("no picture size");
      bitmap->Allocate(width, height, out.wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
      std::uint8_t* buffer = bitmap->ScanLine(0);
      std::size_t size = static_cast<std::size_t>(bitmap->RowBytes()) * height;
      if (format.num_channels != 3) {
        packed.resize(size / 3 * format.num_channels);
        buffer = packed.data(), size = packed.size();
      }
      if (need != size) Damaged("unexpected picture layout");
      if (JxlDecoderSetImageOutBuffer(dec.get(), &format, buffer, size) != JXL_DEC_SUCCESS)
        Damaged("unexpected picture layout");
    } else if (status == JXL_DEC_FULL_IMAGE) {
      done = true;
      if (progress && progress(0.95)) throw Exception("aborted");
    }
  }
  boxes.Finish();
  if (bitmap && !done) Damaged("no picture");
  if (bitmap && !packed.empty()) {
    const int sample = out.wide ? 2 : 1;
    const int channels = static_cast<int>(format.num_channels);
    const bool withAlpha = channels == 2 || channels == 4;
    if (withAlpha) out.alpha.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = bitmap->ScanLine(y);
      const std::uint8_t* in = packed.data() + static_cast<std::size_t>(y) * width * channels * sample;
      for (int x = 0; x < width; ++x, in += channels * sample) {
        for (int c = 0; c < 3; ++c)
          std::memcpy(row + (3 * x + c) * sample, in + (channels < 3 ? 0 : c) * sample, sample);
        if (!withAlpha) continue;
        std::uint16_t& a = out.alpha[static_cast<std::size_t>(y) * width + x];
        if (out.wide)
          std::memcpy(&a, in + (channels - 1) * sample, 2);
        else
          a = static_cast<std::uint16_t>(in[channels - 1] * 257);
      }
    }
  }
  MetadataBlocks blocks = boxes.Blocks();
  blocks.icc = std::move(out.metadata.icc);
  out.metadata = std::move(blocks);
  return out;
}

// libjxl's own mapping of a JPEG-like quality onto its distance (cjxl -q).
float DistanceFor(int quality) {
  const float q = static_cast<float>(std::clamp(quality, 1, 100));
  if (q >= 30) return 0.1f + (100 - q) * 0.09f;
  return 53.0f / 3000.0f * q * q - 23.0f / 20.0f * q + 25.0f;
}

}  // namespace

MetadataBlocks ReadJxlMetadata(const std::string& bytes) { return Decode(bytes, nullptr, {}).metadata; }

void ReadJxlFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params, MetadataBlocks& metadata,
                 const LoadProgress& progress) {
  TIEBitmap decoded;
  Decoded out = Decode(bytes, &decoded, progress);
  metadata = std::move(out.metadata);
  KeepAlpha(params, std::move(out.alpha));
  bitmap = std::move(decoded);
  params.sourceFormat = "jxl";
}

void WriteJxlFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params) {
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  const MetadataBlocks metadata = ResultMetadataBlocks(params, bitmap.Width(), bitmap.Height());
  // libjxl's working memory, measured at 24 MP.
  ReserveImageMemory(bitmap.Width(), bitmap.Height(), 40);
  std::unique_ptr<JxlEncoder, EncoderDestroy> enc(JxlEncoderCreate(nullptr));
  if (!enc) throw std::bad_alloc();
  auto check = [&](JxlEncoderStatus status, const char* what) {
    if (status == JXL_ENC_SUCCESS) return;
    if (JxlEncoderGetError(enc.get()) == JXL_ENC_ERR_OOM) throw std::bad_alloc();
    throw Exception(what);
  };
  const RunnerPtr runner = MakeRunner();
  if (runner)
    check(JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get()),
          "JPEG XL encoding failed");
  const bool boxes = !metadata.exif.empty() || !metadata.xmp.empty();
  if (boxes) {
    check(JxlEncoderUseContainer(enc.get(), JXL_TRUE), "JPEG XL encoding failed");
    check(JxlEncoderUseBoxes(enc.get()), "JPEG XL encoding failed");
  }

  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(bitmap.Width());
  info.ysize = static_cast<std::uint32_t>(bitmap.Height());
  info.bits_per_sample = wide ? 16 : 8;
  info.exponent_bits_per_sample = 0;
  info.num_color_channels = 3;
  info.uses_original_profile = JXL_FALSE;
  info.orientation = JXL_ORIENT_IDENTITY;
  const bool withAlpha = HasAlpha(params, bitmap);
  if (withAlpha) {
    info.alpha_bits = info.bits_per_sample;
    info.num_extra_channels = 1;
  }
  check(JxlEncoderSetBasicInfo(enc.get(), &info), "JPEG XL encoding failed");
  if (metadata.icc.empty()) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    check(JxlEncoderSetColorEncoding(enc.get(), &srgb), "JPEG XL encoding failed");
  } else {
    // The encoder must understand the profile to convert the pixels; one it
    // cannot read would be lost, so the save fails instead.
    check(JxlEncoderSetICCProfile(enc.get(), metadata.icc.data(), metadata.icc.size()),
          "JPEG XL cannot use the picture's colour profile");
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  if (!settings) throw std::bad_alloc();
  check(JxlEncoderSetFrameDistance(settings, DistanceFor(params.jpegQuality)),
        "JPEG XL encoder setting refused");
  // Effort 5 of 9: at 24 MP it needs half the time and memory of the default 7
  // (12 s and 1 GB instead of 27 s and 2.3 GB on two cores) for files of the same size.
  check(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 5),
        "JPEG XL encoder setting refused");
#if JPEGXL_NUMERIC_VERSION >= JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0)
  // Alpha marks edges, where a coarse one shows; older libjxl codes it at the
  // picture's distance.
  if (withAlpha)
    check(JxlEncoderSetExtraChannelDistance(settings, 0, 0.0f), "JPEG XL encoder setting refused");
#endif

  if (!metadata.exif.empty()) {
    std::vector<std::uint8_t> box(4, 0);  // the TIFF header follows at once
    box.insert(box.end(), metadata.exif.begin(), metadata.exif.end());
    check(JxlEncoderAddBox(enc.get(), "Exif", box.data(), box.size(), JXL_FALSE),
          "cannot write the metadata");
  }
  if (!metadata.xmp.empty())
    check(JxlEncoderAddBox(enc.get(), "xml ", reinterpret_cast<const std::uint8_t*>(metadata.xmp.data()),
                           metadata.xmp.size(), JXL_FALSE),
          "cannot write the metadata");
  const JxlPixelFormat format{withAlpha ? 4u : 3u, wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
                              0};
  std::vector<std::uint8_t> rgba;
  if (withAlpha) {
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.RowBytes()) / 3 * 4;
    rgba.resize(rowBytes * bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y) RgbaRow(bitmap, params, y, wide, rgba.data() + y * rowBytes);
  }
  check(JxlEncoderAddImageFrame(
            settings, &format, withAlpha ? rgba.data() : bitmap.ScanLine(0),
            withAlpha ? rgba.size() : static_cast<std::size_t>(bitmap.RowBytes()) * bitmap.Height()),
        "JPEG XL encoding failed");
  JxlEncoderCloseInput(enc.get());

  out.assign(std::size_t{1} << 16, '\0');
  std::size_t used = 0;
  for (;;) {
    auto* next = reinterpret_cast<std::uint8_t*>(out.data()) + used;
    std::size_t avail = out.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
    used = out.size() - avail;
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) check(status, "JPEG XL encoding failed");
    out.resize(out.size() * 2);
  }
  out.resize(used);
}

}  // namespace velmora::imaging
