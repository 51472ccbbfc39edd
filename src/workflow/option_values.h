#pragma once
// Values typed as text for a named option (velmora-cli's options, the Python
// module's keywords): whole-text numbers within limits, a method parameter in
// its slider's unit, and one region correction. Every message names the option
// and the range.
#include <stdexcept>
#include <string>

#include "workflow/method_params.h"
#include "workflow/region_panel.h"

namespace velmora {

// A value or an option the caller got wrong; velmora-cli exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int ParseIntOption(const std::string& option, const std::string& value, int low, int high);
double ParseRealOption(const std::string& option, const std::string& value, double low, double high);

// A method parameter's value in the slider's unit: a shift typed in percent
// comes back as tenths, on the window's steps.
double ParseParamValue(const ParamDef& def, const std::string& option, const std::string& value);

// REGION[:hi=H,lo=L,percent=P,channels=rgb]; keys in any order, each once.
RegionCorrection ParseRegionCorrection(const std::string& option, const std::string& text);

}  // namespace velmora
