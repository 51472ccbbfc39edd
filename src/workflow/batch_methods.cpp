#include "workflow/batch_methods.h"

#include <algorithm>

#include "imaging/conversions.h"
#include "support/near.h"
#include "workflow/regional_run.h"
#include "workflow/result_naming.h"

namespace velmora {

Method1Params Method1ParamsFrom(const SessionSettings& s) {
  Method1Params p;
  p.cellWidth = s.slGrids;
  p.contrastLimit = static_cast<float>(s.slSlope);
  p.highShift = static_cast<float>(s.slHiM1) / 10.0f;
  p.lowShift = static_cast<float>(s.slLoM1) / 10.0f;
  p.process48Bit = s.cbSlopeCOG;
  return p;
}

RegionalParams RegionalParamsFrom(const SessionSettings& s) {
  RegionalParams p;
  p.Regions = s.regions;
  p.HiShift = s.hiShift;
  p.LoShift = s.loShift;
  p.Distance = s.range;
  return p;
}

BatchMethodRun Method1BatchRun(const Method1Params& params) {
  return [params](const TIEBitmap& source, TIEBitmap& result, const Progress& progress) {
    return EnhanceMethod1(source, result, params, progress, /*batchMode=*/true);
  };
}

BatchMethodRun Method2BatchRun(const RegionalParams& params) {
  return [params](const TIEBitmap& source, TIEBitmap& result, const Progress& progress) {
    RegionSession session;
    TMBitmap picture;
    IEBitmapToMBitmap(source, picture);
    session.SetSource(picture);
    session.Params = params;
    session.SetProgress(progress);
    StartRegionalMapping(session);
    const TMBitmap* mapped = session.NamedImage(kResultImageName);
    if (mapped == nullptr || mapped->Empty()) return false;
    MBitmapToIEBitmap(*mapped, result);
    return true;
  };
}

std::uint64_t RunBytesPerPixel(bool method1, bool method2, bool sixteenBit) {
  // Measured at 24 MP: method 1 holds two 8-bit bitmaps and the result (or one
  // 16-bit result), method 2 about 40 bytes per pixel at its peak; the encoded
  // file adds up to one uncompressed picture.
  const std::uint64_t one = sixteenBit ? 6 + 6 + 2 : 9 + 3;
  const std::uint64_t two = 40 + 3;
  return std::max(method1 ? one : 0, method2 ? two : 0);
}

FileBatchMethods BatchMethodsFrom(const SessionSettings& s, const std::string& version) {
  FileBatchMethods m;
  const Method1Params p1 = Method1ParamsFrom(s);
  m.method1 = Method1BatchRun(p1);
  m.tag1 = Method1Tag(s.slSlope, s.slGrids, s.cbSlopeCOG);
  m.method2 = Method2BatchRun(RegionalParamsFrom(s));
  m.tag2 = Method2Tag(s.range, s.regions);
  m.jpegQuality = s.options.jpegQuality;
  m.version = version;
  m.runBytesPerPixel = RunBytesPerPixel(true, true, s.cbSlopeCOG);
  return m;
}

}  // namespace velmora
