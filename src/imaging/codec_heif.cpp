// HEIF/HEIC and AVIF on libheif. Reading takes the primary image with the
// file's rotation, mirroring and crop applied by libheif (the EXIF orientation
// of such files is informative only); writing makes AVIF alone, since the HEVC
// encoder needs a patent licence, and at 8 bits per channel: libheif 1.15 hands
// libaom 3.6 a profile for 10-bit 4:2:0 that trips an assertion ending the process.
#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "support/exception.h"
#include "support/memory_limit.h"
#include "support/parallel.h"

namespace velmora::imaging {
namespace {

void InitHeif() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderRelease {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct DecodingOptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct EncodingOptionsFree {
  void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextFree>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleRelease>;
using ImagePtr = std::unique_ptr<heif_image, ImageRelease>;

void Check(const heif_error& error, const char* what) {
  if (error.code == heif_error_Ok) return;
  // Some of libheif's messages end in a line break.
  std::string message = error.message ? error.message : "unknown error";
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
  throw Exception(std::string(what) + " (" + message + ")");
}

struct HeifFile {
  ContextPtr context;
  HandlePtr primary;
};

HeifFile Open(const std::string& bytes) {
  InitHeif();
  HeifFile f;
  f.context.reset(heif_context_alloc());
  if (!f.context) throw std::bad_alloc();
  // libheif refuses a larger picture itself, before it allocates anything for it.
  heif_context_set_maximum_image_size_limit(f.context.get(), kMaxImageDimension + 1);
  heif_context_set_max_decoding_threads(f.context.get(), EngineThreads());
  // The bytes outlive the context: both belong to the caller's frame.
  Check(heif_context_read_from_memory_without_copy(f.context.get(), bytes.data(), bytes.size(), nullptr),
        "damaged HEIF data");
  heif_image_handle* handle = nullptr;
  Check(heif_context_get_primary_image_handle(f.context.get(), &handle), "damaged HEIF data");
  f.primary.reset(handle);
  return f;
}

std::vector<std::uint8_t> MetadataItem(const heif_image_handle* handle, heif_item_id id) {
  std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle, id));
  if (data.empty()) return data;
  Check(heif_image_handle_get_metadata(handle, id, data.data()), "damaged HEIF metadata");
  return data;
}

MetadataBlocks Metadata(const heif_image_handle* handle) {
  MetadataBlocks blocks;
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
  const int got = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
  for (int i = 0; i < got; ++i) {
    const char* typeText = heif_image_handle_get_metadata_type(handle, ids[i]);
    const char* contentText = heif_image_handle_get_metadata_content_type(handle, ids[i]);
    const std::string type = typeText ? typeText : "";
    const std::string content = contentText ? contentText : "";
    if (type == "Exif" && blocks.exif.empty()) {
      // A big-endian offset from the end of its own four bytes to the TIFF header.
      const std::vector<std::uint8_t> item = MetadataItem(handle, ids[i]);
      if (item.size() < 4) continue;
      const std::uint64_t offset = std::uint64_t{item[0]} << 24 | item[1] << 16 | item[2] << 8 | item[3];
      if (offset < item.size() - 4)
        blocks.exif.assign(item.begin() + 4 + static_cast<long>(offset), item.end());
    } else if (type == "mime" && content == "application/rdf+xml" && blocks.xmp.empty()) {
      const std::vector<std::uint8_t> item = MetadataItem(handle, ids[i]);
      blocks.xmp.assign(item.begin(), item.end());
    }
  }
  const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    blocks.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (!blocks.icc.empty())
      Check(heif_image_handle_get_raw_color_profile(handle, blocks.icc.data()),
            "damaged HEIF colour profile");
  } else if (profile == heif_color_profile_type_nclx) {
    // Colour given by code points (how phones store Display P3): the profile
    // they stand for, carried like a source's ICC profile.
    heif_color_profile_nclx* raw = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &raw);
    // libheif hands out the profile even when it refuses one of its values.
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
    if (error.code == heif_error_Ok && nclx)
      blocks.icc = NclxIccProfile(nclx->color_primaries, nclx->transfer_characteristics);
  }
  return blocks;
}

std::string BrandOf(const std::string& bytes) {
  const heif_brand2 brand = heif_read_main_brand(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 static_cast<int>(std::min<std::size_t>(bytes.size(), 64)));
  char fourcc[5] = {0};
  heif_brand_to_fourcc(brand, fourcc);
  return fourcc;
}

// Where more than 8 bits arrive, samples of `bits` bits are spread over 16 by
// repeating their top bits below them, so that the maximum stays the maximum.
std::uint16_t Widen(std::uint16_t v, int bits) {
  if (bits >= 16) return v;
  return static_cast<std::uint16_t>(v << (16 - bits) | v >> (2 * bits - 16));
}

}  // namespace

MetadataBlocks ReadHeifMetadata(const std::string& bytes) { return Metadata(Open(bytes).primary.get()); }

void ReadHeifFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params, MetadataBlocks& metadata,
                  const LoadProgress& progress) {
  HeifFile f = Open(bytes);
  const heif_image_handle* handle = f.primary.get();
  // The size after the file's rotation and crop.
  const int width = heif_image_handle_get_width(handle);
  const int height = heif_image_handle_get_height(handle);
  CheckImageDimensions(width, height);
  const bool wide = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
  const bool withAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
  const int channels = withAlpha ? 4 : 3;
  const int bytesPerPixel = (wide ? 2 : 1) * channels;
  // libheif decodes the whole coded picture (a grid: all its tiles) before it
  // crops and turns it, so that size is what the decoder allocates.
  const int codedWidth = heif_image_handle_get_ispe_width(handle);
  const int codedHeight = heif_image_handle_get_ispe_height(handle);
  const bool larger = static_cast<std::int64_t>(codedWidth) * codedHeight > std::int64_t{width} * height;
  if (larger && (codedWidth > kMaxImageDimension || codedHeight > kMaxImageDimension))
    throw Exception("the picture is " + std::to_string(codedWidth) + " x " + std::to_string(codedHeight) +
                    " pixels before its crop; at most " + std::to_string(kMaxImageDimension) +
                    " are supported");
  // The decoder's YCbCr planes, libheif's RGB copy and the picture.
  ReserveImageMemory(larger ? codedWidth : width, larger ? codedHeight : height, 3 * bytesPerPixel);
  metadata = Metadata(handle);
  if (progress && progress(0.1)) throw Exception("aborted");

  std::unique_ptr<heif_decoding_options, DecodingOptionsFree> options(heif_decoding_options_alloc());
  // Damage the decoder works around is a failure here, as libjpeg's warnings
  // are: its warnings are checked below. Strict decoding would fail the same
  // damage (code points libheif does not know in the coded stream) inside the
  // decoder plug-in, but libheif 1.15's dav1d plug-in then returns without
  // releasing its picture and the dav1d frame (about 29 KB a file).
  options->strict_decoding = 0;
  options->convert_hdr_to_8bit = 0;
  heif_image* decoded = nullptr;
  const heif_chroma chroma = withAlpha
                                 ? (wide ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                 : (wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
  Check(heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get()), "damaged HEIF data");
  ImagePtr image(decoded);
  heif_error warning{};
  if (heif_image_get_decoding_warnings(image.get(), 0, &warning, 1) > 0) Check(warning, "damaged HEIF data");
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
  if (!plane || heif_image_get_primary_width(image.get()) != width ||
      heif_image_get_primary_height(image.get()) != height || stride < width * bytesPerPixel ||
      (wide && (bits <= 8 || bits > 16)))
    throw Exception("unexpected HEIF decoder output");
  if (progress && progress(0.9)) throw Exception("aborted");

  bitmap.Allocate(width, height, wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  std::vector<std::uint16_t> alpha(withAlpha ? static_cast<std::size_t>(width) * height : 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = plane + static_cast<std::size_t>(y) * stride;
    if (!wide && !withAlpha) {
      std::memcpy(bitmap.ScanLine(y), row, static_cast<std::size_t>(width) * 3);
      continue;
    }
    std::uint16_t* a = withAlpha ? alpha.data() + static_cast<std::size_t>(y) * width : nullptr;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* in = row + static_cast<std::size_t>(x) * bytesPerPixel;
      if (!wide) {
        std::memcpy(bitmap.ScanLine(y) + 3 * x, in, 3);
        a[x] = static_cast<std::uint16_t>(in[3] * 257);
        continue;
      }
      for (int c = 0; c < channels; ++c) {
        const std::uint16_t v = Widen(static_cast<std::uint16_t>(in[2 * c] | in[2 * c + 1] << 8), bits);
        if (c < 3)
          bitmap.ScanLine16(y)[3 * x + c] = v;
        else
          a[x] = v;
      }
    }
  }
  KeepAlpha(params, std::move(alpha));
  params.sourceFormat = BrandOf(bytes).rfind("avi", 0) == 0 ? "avif" : "heic";
}

void WriteAvifFile(std::string& out, const TIEBitmap& bitmap, const ImageParams& params) {
  InitHeif();
  const int width = bitmap.Width(), height = bitmap.Height();
  const bool wide = bitmap.PixelFormat() == TIEPixelFormat::ie48RGB;
  const MetadataBlocks metadata = ResultMetadataBlocks(params, width, height);
  // libaom's working memory, measured at 24 MP.
  ReserveImageMemory(width, height, 20);

  ContextPtr context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  heif_encoder* rawEncoder = nullptr;
  Check(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &rawEncoder),
        "no AVIF encoder available");
  std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
  Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(params.jpegQuality, 1, 100)),
        "AVIF encoder setting refused");
  // Only libaom knows this one; another AV1 encoder keeps its own default.
  heif_encoder_set_parameter_integer(encoder.get(), "threads", std::clamp(EngineThreads(), 1, 16));
  // At 24 MP speed 9 encodes in 40 % of the default 6's time, files of about the
  // same size and quality (0.4 dB PSNR less, 7 % smaller).
  heif_encoder_set_parameter_integer(encoder.get(), "speed", 9);

  const bool withAlpha = HasAlpha(params, bitmap);
  // Alpha is kept exact: it marks edges, where a coarse one shows.
  if (withAlpha) heif_encoder_set_parameter_boolean(encoder.get(), "lossless-alpha", 1);

  heif_image* created = nullptr;
  Check(heif_image_create(width, height, heif_colorspace_RGB,
                          withAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &created),
        "AVIF encoding failed");
  ImagePtr image(created);
  Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8),
        "AVIF encoding failed");
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (!plane) throw Exception("AVIF encoding failed");
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = plane + static_cast<std::size_t>(y) * stride;
    if (withAlpha) {
      RgbaRow(bitmap, params, y, false, row);
      continue;
    }
    if (!wide) {
      std::memcpy(row, bitmap.ScanLine(y), static_cast<std::size_t>(width) * 3);
      continue;
    }
    // The high bytes, as for JPEG.
    const std::uint16_t* in = bitmap.ScanLine16(y);
    for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(in[i] >> 8);
  }
  if (!metadata.icc.empty())
    Check(heif_image_set_raw_color_profile(image.get(), "prof", metadata.icc.data(), metadata.icc.size()),
          "AVIF colour profile refused");

  std::unique_ptr<heif_encoding_options, EncodingOptionsFree> options(heif_encoding_options_alloc());
  options->save_alpha_channel = withAlpha ? 1 : 0;
  heif_image_handle* rawHandle = nullptr;
  Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle),
        "AVIF encoding failed");
  HandlePtr handle(rawHandle);
  if (!metadata.exif.empty())
    Check(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                         static_cast<int>(metadata.exif.size())),
          "cannot write the metadata");
  if (!metadata.xmp.empty())
    Check(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                        static_cast<int>(metadata.xmp.size())),
          "cannot write the metadata");

  out.clear();
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = [](heif_context*, const void* data, size_t size, void* user) {
    try {
      static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
      return heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  };
  Check(heif_context_write(context.get(), &writer, &out), "AVIF encoding failed");
}

}  // namespace velmora::imaging
