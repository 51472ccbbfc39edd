// "Apply mask" on arbitrary 24-bit pictures: the first bytes give the size, the
// rest fills the picture and its mask (few colours, as masks have).
#include "image/mbitmap.h"
#include "support/message_box.h"
#include "workflow/regional_run.h"

namespace {

// Answers every message box with 0, so ApplyMask runs through with nobody to reply.
class Yes : public velmora::UserInteraction {
 public:
  int MsgBox(const std::string&, const std::string&, const std::vector<std::string>&,
             velmora::MsgSound) override {
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Each side is 1 to 48: a byte of 47 gives 48, and one of 200 gives 9.
  const int w = 1 + data[0] % 48, h = 1 + data[1] % 48;
  // The top bit of byte 2 makes the mask one pixel wider than the picture.
  const bool wrongSize = data[2] & 0x80;
  data += 3, size -= 3;
  std::size_t at = 0;
  // Bytes repeat from the start when they run out; with no bytes left, every value is 0.
  auto next = [&] { return size ? data[at++ % size] : std::uint8_t{0}; };
  velmora::TMBitmap picture(w, h, velmora::TPixelFormat::pf24bit);
  velmora::TMBitmap mask(wrongSize ? w + 1 : w, h, velmora::TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) picture.ScanLine(y)[x] = next();
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) {
      // Twelve values of c give twelve colours of c * 20, 255 - c * 20 and 255 or 0 by parity; for
      // example, c = 3 gives 60, 195, 255.
      const std::uint8_t c = next() % 12;
      std::uint8_t* p = mask.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(c * 20), p[1] = static_cast<std::uint8_t>(255 - c * 20),
      p[2] = c & 1 ? 255 : 0;
    }
  Yes yes;
  try {
    velmora::RegionSession session;
    session.SetSource(picture);
    session.StoreNamedImage(velmora::kMaskImageName, mask);
    velmora::ApplyMask(session, yes);
  } catch (const std::exception&) {
  }
  return 0;
}
