#include "workflow/batch_methods.h"

#include "image/conversions.h"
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

FileBatchMethods BatchMethodsFrom(const SessionSettings& s, const std::string& version) {
  FileBatchMethods m;
  const Method1Params p1 = Method1ParamsFrom(s);
  m.method1 = Method1BatchRun(p1);
  m.tag1 = Method1Tag(s.slSlope, s.slGrids, s.cbSlopeCOG);
  m.method2 = Method2BatchRun(RegionalParamsFrom(s));
  m.tag2 = Method2Tag(s.range, s.regions);
  m.jpegQuality = s.options.jpegQuality;
  m.version = version;
  return m;
}

}  // namespace velmora
