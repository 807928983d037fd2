#pragma once
// For the POSIX units only: the text of an errno value.
#include <cstring>
#include <string>

namespace platform {

inline std::string errnoText(int err) { return std::strerror(err); }

} // namespace platform
