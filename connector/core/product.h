#pragma once
// The product's fixed values; both come from the build.
#include <string>

namespace core {

inline const std::string connectorVersion = KORVANE_VERSION;  // the project's version in CMake
inline const std::string productPageUrl = KORVANE_PRODUCT_PAGE_URL;

} // namespace core
