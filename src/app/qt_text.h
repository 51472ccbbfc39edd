#pragma once
// The program's texts are std::string; Qt's widgets take QString.
#include <QString>
#include <string>

namespace velmora {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace velmora
