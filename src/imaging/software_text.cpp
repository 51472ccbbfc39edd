/*
 * Joins the source's text (followed by ", " only if it is non-empty), the application title, the
 * version text and the tag with spaces; the shorter overload takes the version from
 * ProgramVersion().
 */
#include "imaging/software_text.h"

#include "image/version_info.h"
#include "support/message_box.h"

namespace velmora {

std::string SoftwareText(const std::string& sourceSoftware, const std::string& versionText,
                         const std::string& tag) {
  std::string text = sourceSoftware;
  if (!text.empty()) text += ", ";
  return text + ApplicationTitle() + " " + versionText + " " + tag;
}

std::string SoftwareText(const std::string& sourceSoftware, const std::string& tag) {
  return SoftwareText(sourceSoftware, ProgramVersion().VersionText(), tag);
}

}  // namespace velmora
