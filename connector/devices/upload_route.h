#pragma once
// The head of an upload route, judged before any byte of its body is read:
// the method, the declared length, the query's target, then the folder's
// own limits. The console says when an upload starts, and when one is cut
// off before it became a file.
#include <memory>
#include <string>

#include "core/upload.h"
#include "devices/transfer_target.h"
#include "devices/uploads.h"

namespace devices {

struct UploadRoute {
    bool withPath = false;  // a push names where the file goes
    UploadKind kind;
    // The console's start line, with the target and the body's size.
    void (*started)(const TransferTarget& target, const std::string& size) = nullptr;
};

core::OpenUpload openUpload(std::shared_ptr<Uploads> files, UploadRoute route);

} // namespace devices
