// Camera RAW files on LibRaw with the program's fixed import parameters:
// "-o 1 -g 2.22 0" (sRGB output, gamma 1/2.22 with toe slope 0), 16 bits per channel.
#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <string>

#include "image/mbitmap.h"
#include "imaging/codecs.h"
#include "support/exception.h"
#include "support/memory_limit.h"

namespace velmora::imaging {
namespace {

// Carries the caller's callback through LibRaw's untyped handler pointer. `lastStep` holds the
// last whole percent reported, so the callback runs at most once per percent. `stopped` records
// that the caller asked to stop, so `Check` turns whatever code LibRaw then returns into
// "aborted".
struct ProgressContext {
  const LoadProgress* progress = nullptr;
  int lastStep = -1;
  bool stopped = false;
};

// LibRaw reports its stages as single bits in order; the stage number gives the fraction.
int OnRawProgress(void* data, LibRaw_progress stage, int iteration, int expected) {
  auto* ctx = static_cast<ProgressContext*>(data);
  if (!ctx->progress || !*ctx->progress) return 0;
  int index = 0;
  // Counts the shifts down to bit 0, which gives the position of the stage's single set bit. For
  // example, stage value 8 gives index 3 and a base fraction of 0.15.
  for (unsigned s = static_cast<unsigned>(stage); s > 1; s >>= 1) ++index;
  double fraction = index / 20.0;
  // Progress within a stage adds up to one more twentieth. For example, iteration 5 of 10 at index
  // 3 gives 0.175, which is step 17.
  if (expected > 0) fraction += (iteration / static_cast<double>(expected)) / 20.0;
  // Stages past the twentieth bit would otherwise report more than the whole.
  if (fraction > 1) fraction = 1;
  const int step = static_cast<int>(fraction * 100);
  if (step == ctx->lastStep) return 0;
  ctx->lastStep = step;
  // A nonzero return asks LibRaw to cancel the current stage.
  if ((*ctx->progress)(fraction)) {
    ctx->stopped = true;
    return 1;
  }
  return 0;
}

void Check(int rc, const ProgressContext& ctx) {
  if (rc == LIBRAW_SUCCESS) return;
  // `stopped` is tested first, so a cancel that LibRaw reports under another code still reads as
  // "aborted".
  if (ctx.stopped || rc == LIBRAW_CANCELLED_BY_CALLBACK) throw Exception("aborted");
  throw Exception(std::string("camera RAW: ") + libraw_strerror(rc));
}

}  // namespace

void ReadRawFile(const std::string& bytes, TIEBitmap& bitmap, ImageParams& params,
                 const LoadProgress& progress) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  ProgressContext ctx;
  ctx.progress = &progress;
  raw->set_progress_handler(OnRawProgress, &ctx);
  // LibRaw only reads the buffer it is given.
  Check(raw->open_buffer(const_cast<char*>(bytes.data()), bytes.size()), ctx);
  const auto& sizes = raw->imgdata.sizes;
  // The header's size is checked before any picture-sized memory is reserved or unpacked.
  CheckImageDimensions(sizes.width, sizes.height);

  // LibRaw's own 4-channel copy, its output and the picture.
  ReserveImageMemory(sizes.width, sizes.height, 8 + 6 + 6);

  auto& p = raw->imgdata.params;
  p.output_color = 1;      // -o 1: sRGB
  p.gamm[0] = 1.0 / 2.22;  // -g 2.22 0
  p.gamm[1] = 0.0;
  p.output_bps = 16;
  // The output settings above must be in place before `dcraw_process`, which applies them;
  // `unpack` must come first.
  Check(raw->unpack(), ctx);
  Check(raw->dcraw_process(), ctx);

  int rc = LIBRAW_SUCCESS;
  // The processed image is owned by the pointer, so `dcraw_clear_mem` releases it when any check
  // below throws.
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(
      raw->dcraw_make_mem_image(&rc), LibRaw::dcraw_clear_mem);
  Check(rc, ctx);
  if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
      (image->colors != 3 && image->colors != 1))
    throw Exception("camera RAW: unexpected decoder output");
  const int w = image->width, h = image->height;
  if (w <= 0 || h <= 0 || w > kMaxImageDimension || h > kMaxImageDimension)
    throw Exception("camera RAW: unexpected decoder output");
  // The rows below are read as `w * colors` 16-bit samples each, so the buffer must hold at least
  // that. For example, 4000 x 3000 x 3 colours needs 72,000,000 bytes.
  if (image->data_size < static_cast<unsigned>(w) * h * image->colors * 2)
    throw Exception("camera RAW: unexpected decoder output");

  bitmap.Allocate(w, h, TIEPixelFormat::ie48RGB);
  const auto* src = reinterpret_cast<const std::uint16_t*>(image->data);
  for (int y = 0; y < h; ++y) {
    std::uint16_t* d = bitmap.ScanLine16(y);
    if (image->colors == 3) {
      std::memcpy(d, src + static_cast<std::size_t>(y) * w * 3, static_cast<std::size_t>(w) * 6);
    } else {
      const std::uint16_t* s = src + static_cast<std::size_t>(y) * w;
      // A single-colour result is repeated into all three channels.
      for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    }
  }
  params.sourceFormat = "raw";
}

}  // namespace velmora::imaging
