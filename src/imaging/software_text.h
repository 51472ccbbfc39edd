#pragma once
// The EXIF software text written into results: the source's own text, ", " when
// that was not empty, the application title, " ", the version text, " " and the
// run's parameter tag, e.g. "Camera FW 1.0, Velmora 2.01 (M1|5|100|24RGB)".
#include <string>

namespace velmora {

std::string SoftwareText(const std::string& sourceSoftware, const std::string& versionText,
                         const std::string& tag);
// With the running program's version text.
std::string SoftwareText(const std::string& sourceSoftware, const std::string& tag);

}  // namespace velmora
