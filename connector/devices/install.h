#pragma once
// "/v2/install": an app's file, uploaded, installed with `adb install -r`.
#include <memory>

#include "core/handler.h"
#include "core/upload.h"
#include "devices/transfer_outcome.h"

namespace devices {

// Its body: a file that starts as a ZIP does, named "*.apk" as adb wants.
core::OpenUpload openInstall(std::shared_ptr<Uploads> files);
core::apiFunc handleInstall(TransferDeps deps);

// Whether an install's words say it worked: the package manager's last
// word is "Success".
bool installSucceeded(std::string_view output);

} // namespace devices
