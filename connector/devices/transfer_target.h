#pragma once
// The device and the path on it that a file route names in its query.
#include <expected>
#include <string>

#include "core/handler.h"

namespace devices {

inline constexpr size_t kMaxDevicePath = 1024;

struct TransferTarget {
    std::string serial;
    std::string path;  // on the device; empty where the route takes none
};

// A device path must be absolute and one line, so that adb can take it for
// nothing but a path: not an option, not a second argument.
bool devicePathSound(std::string_view path);

// "serial" (and "path" when `withPath`) from the query, checked; the 400
// that refuses the request otherwise.
std::expected<TransferTarget, core::Reply> transferTarget(const core::Request& req, bool withPath);

} // namespace devices
