#pragma once
// "/v2/push": a file, uploaded, sent to a path on the device with `adb push`.
#include <memory>

#include "core/handler.h"
#include "core/upload.h"
#include "devices/transfer_outcome.h"

namespace devices {

core::OpenUpload openPush(std::shared_ptr<Uploads> files);
core::apiFunc handlePush(TransferDeps deps);

} // namespace devices
