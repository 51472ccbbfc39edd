// ICC profiles for colour given as nclx code points (ITU-T H.273: colour
// primaries, transfer characteristics), built with lcms2 as matrix/TRC RGB
// display profiles. The pixels stay as they are; the profile says what they mean.
#include <lcms2.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imaging/codecs.h"

namespace velmora::imaging {
namespace {

struct Primaries {
  int code;
  const char* name;
  double rx, ry, gx, gy, bx, by, wx, wy;
};

// H.273 table 2. Left out: 2 (unspecified), 10 (CIE XYZ, no RGB display
// primaries) and the reserved values.
constexpr double kD65x = 0.3127, kD65y = 0.3290;
constexpr double kCx = 0.310, kCy = 0.316;
constexpr std::array<Primaries, 10> kPrimaries = {{
    {1, "BT.709", 0.640, 0.330, 0.300, 0.600, 0.150, 0.060, kD65x, kD65y},
    {4, "BT.470 System M", 0.67, 0.33, 0.21, 0.71, 0.14, 0.08, kCx, kCy},
    {5, "BT.470 System B/G", 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65x, kD65y},
    {6, "BT.601", 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y},
    {7, "SMPTE 240M", 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y},
    {8, "generic film", 0.681, 0.319, 0.243, 0.692, 0.145, 0.049, kCx, kCy},
    {9, "BT.2020", 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65x, kD65y},
    {11, "DCI-P3", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351},
    {12, "P3", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, kD65x, kD65y},
    {22, "EBU Tech. 3213", 0.630, 0.340, 0.295, 0.605, 0.155, 0.077, kD65x, kD65y},
}};

struct Transfer {
  const char* name;
  int type;  // lcms2 parametric curve type: 1 a gamma, 4 a gamma with a linear toe
  double params[5];
};

// The decoding curve (coded value to linear light) of a transfer
// characteristic, as an ICC TRC. Left out: unspecified and reserved values,
// the logarithmic ones, xvYCC's extended range (11), BT.1361 (12) and the
// HDR curves PQ (16), SMPTE ST 428 (17) and HLG (18): a display profile cannot
// describe their absolute or scene-referred light, so such pictures stay
// untagged, as they were before.
bool TransferOf(int code, Transfer& out) {
  switch (code) {
    case 1:
    case 6:
    case 14:
    case 15:
      // BT.709 / BT.601 / BT.2020: V = 1.099 L^0.45 - 0.099 above L = 0.018, 4.5 L below.
      out = {"BT.709 curve", 4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};
      return true;
    case 4:
      out = {"gamma 2.2", 1, {2.2}};
      return true;
    case 5:
      out = {"gamma 2.8", 1, {2.8}};
      return true;
    case 7:
      // SMPTE 240M: V = 1.1115 L^0.45 - 0.1115 above L = 0.0228, 4 L below.
      out = {"SMPTE 240M curve", 4, {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0912}};
      return true;
    case 8:
      out = {"linear", 1, {1.0}};
      return true;
    case 13:
      out = {"sRGB curve", 4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};
      return true;
    default:
      return false;
  }
}

struct ProfileClose {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CurveFree {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
struct MluFree {
  void operator()(cmsMLU* m) const { cmsMLUfree(m); }
};

bool WriteText(cmsHPROFILE profile, cmsTagSignature tag, const std::string& text) {
  std::unique_ptr<cmsMLU, MluFree> mlu(cmsMLUalloc(nullptr, 1));
  return mlu && cmsMLUsetASCII(mlu.get(), "en", "US", text.c_str()) && cmsWriteTag(profile, tag, mlu.get());
}

}  // namespace

std::vector<std::uint8_t> NclxIccProfile(int primaries, int transfer) {
  // sRGB is what an untagged picture means already.
  if (primaries == 1 && transfer == 13) return {};
  const Primaries* p = nullptr;
  for (const Primaries& candidate : kPrimaries)
    if (candidate.code == primaries) p = &candidate;
  Transfer t{};
  if (!p || !TransferOf(transfer, t)) return {};

  const cmsCIExyY white{p->wx, p->wy, 1.0};
  const cmsCIExyYTRIPLE colorants{{p->rx, p->ry, 1.0}, {p->gx, p->gy, 1.0}, {p->bx, p->by, 1.0}};
  std::unique_ptr<cmsToneCurve, CurveFree> curve(cmsBuildParametricToneCurve(nullptr, t.type, t.params));
  if (!curve) throw std::bad_alloc();
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  std::unique_ptr<void, ProfileClose> profile(cmsCreateRGBProfile(&white, &colorants, curves));
  if (!profile) throw std::bad_alloc();
  const std::string description = primaries == 12 && transfer == 13
                                      ? std::string("Display P3")
                                      : std::string(p->name) + " primaries, " + t.name;
  if (!WriteText(profile.get(), cmsSigProfileDescriptionTag, description) ||
      !WriteText(profile.get(), cmsSigCopyrightTag, "No copyright, use freely"))
    throw std::bad_alloc();

  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size < 128) throw std::bad_alloc();
  std::vector<std::uint8_t> icc(size);
  if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size)) throw std::bad_alloc();
  icc.resize(size);
  // lcms2 stamps the profile with the time it was made; a fixed date keeps
  // results of the same picture identical byte for byte (the profile ID stays
  // zero: not computed).
  static constexpr std::uint8_t kDate[12] = {0x07, 0xD0, 0, 1, 0, 1,
                                             0,    0,    0, 0, 0, 0};  // 2000-01-01 00:00:00
  std::memcpy(icc.data() + 24, kDate, sizeof kDate);
  return icc;
}

}  // namespace velmora::imaging
