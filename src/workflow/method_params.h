#pragma once
// The adjustable values of both methods, each described once: the settings key
// that keeps it, the slider's range, default and middle mark, and the
// command-line option that sets it. Settings, sliders and options all read this
// table. Values are in the slider's unit; shifts are tenths of a percent, shown
// and typed on the command line as percent.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

enum class MethodParam {
  ContrastLimit,
  CellWidth,
  Method1HighShift,
  Method1LowShift,
  Regions,
  Distance,
  Method2HighShift,
  Method2LowShift,
};

enum class ParamUnit {
  Whole,   // a whole number
  Real,    // a number with two decimals
  Tenths,  // tenths of a percent
};

struct ParamDef {
  MethodParam id;
  std::string_view settingsKey;
  ParamUnit unit;
  double low, high, defaultValue;
  double mid;  // the slider's middle mark; 0 for halfway
  std::string_view option;
  std::string_view optionHelp;  // what the value does; CLI help adds range and default
};

inline constexpr std::array<ParamDef, 8> kMethodParams{{
    {MethodParam::ContrastLimit, "slSlope", ParamUnit::Real, 1, 99, 5.0, 20, "contrast-limit",
     "largest stretch of a cell's levels"},
    {MethodParam::CellWidth, "slGrids", ParamUnit::Whole, 10, 999, 100, 0, "cell-width",
     "side of a grid cell in pixels"},
    {MethodParam::Method1HighShift, "slHiM1", ParamUnit::Tenths, 0, 500, 30, 0, "high-shift",
     "percent clipped at the bright end"},
    {MethodParam::Method1LowShift, "slLoM1", ParamUnit::Tenths, 0, 500, 30, 0, "low-shift",
     "percent clipped at the dark end"},
    {MethodParam::Regions, "Regions", ParamUnit::Whole, 1, 10, 2, 0, "regions", "regions to keep"},
    {MethodParam::Distance, "Range", ParamUnit::Whole, 0, 250, 140, 0, "distance",
     "width of the blending zone at region borders in pixels"},
    {MethodParam::Method2HighShift, "HiShift", ParamUnit::Tenths, 0, 500, 30, 0, "high-shift",
     "percent clipped at the bright end"},
    {MethodParam::Method2LowShift, "LoShift", ParamUnit::Tenths, 0, 500, 30, 0, "low-shift",
     "percent clipped at the dark end"},
}};

constexpr const ParamDef& ParamDefOf(MethodParam p) { return kMethodParams[static_cast<std::size_t>(p)]; }
// The default as a whole number, for the fields that hold whole numbers.
constexpr int DefaultOf(MethodParam p) { return static_cast<int>(ParamDefOf(p).defaultValue); }

inline constexpr MethodParam kMethod1Params[] = {MethodParam::ContrastLimit, MethodParam::CellWidth,
                                                 MethodParam::Method1HighShift, MethodParam::Method1LowShift};
inline constexpr MethodParam kMethod2Params[] = {MethodParam::Regions, MethodParam::Distance,
                                                 MethodParam::Method2HighShift, MethodParam::Method2LowShift};

// A shift in tenths of a percent as the percent the engines take.
inline float PercentOfTenths(int tenths) { return static_cast<float>(tenths) / 10.0f; }

// The range and default as the command line shows them: "10..999 (default
// 100)", "0..50 in steps of 0.1 (default 3.0)".
std::string OptionRangeText(const ParamDef& def);

}  // namespace velmora
