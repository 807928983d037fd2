#pragma once
// "/v2/screenshot": the device's screen as PNG, from `adb exec-out
// screencap -p`, whose standard output is the image byte for byte.
#include <string_view>

#include "core/handler.h"
#include "devices/transfer_outcome.h"

namespace devices {


core::apiFunc handleScreenshot(TransferDeps deps);

// Whether bytes start as a PNG file does.
bool isPng(std::string_view bytes);

} // namespace devices
