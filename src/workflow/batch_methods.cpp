#include "workflow/batch_methods.h"

#include <algorithm>

#include "support/near.h"

namespace velmora {

Method1Params Method1ParamsFrom(const SessionSettings& s) {
  Method1Params p;
  p.cellWidth = s.slGrids;
  p.contrastLimit = static_cast<float>(s.slSlope);
  p.highShiftTenths = s.slHiM1;
  p.lowShiftTenths = s.slLoM1;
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
  return [params](Document& document, const Progress& progress) {
    return document.RunMethod1(params, progress, nullptr);
  };
}

BatchMethodRun Method2BatchRun(const RegionalParams& params) {
  return [params](Document& document, const Progress& progress) {
    return document.RunMethod2(params, progress);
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
  m.method1 = Method1BatchRun(Method1ParamsFrom(s));
  m.method2 = Method2BatchRun(RegionalParamsFrom(s));
  m.save.settingsJpegQuality = s.options.jpegQuality;
  m.save.version = version;
  m.runBytesPerPixel = RunBytesPerPixel(true, true, s.cbSlopeCOG);
  return m;
}

}  // namespace velmora
