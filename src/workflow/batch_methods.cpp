#include "workflow/batch_methods.h"

#include "support/near.h"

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
  return [params](Document& document, const Progress& progress) {
    return document.RunMethod1(params, progress, nullptr);
  };
}

BatchMethodRun Method2BatchRun(const RegionalParams& params) {
  return [params](Document& document, const Progress& progress) { return document.RunMethod2(params, progress); };
}

FileBatchMethods BatchMethodsFrom(const SessionSettings& s, const std::string& version) {
  FileBatchMethods m;
  m.method1 = Method1BatchRun(Method1ParamsFrom(s));
  m.method2 = Method2BatchRun(RegionalParamsFrom(s));
  m.save.settingsJpegQuality = s.options.jpegQuality;
  m.save.version = version;
  return m;
}

}  // namespace velmora
