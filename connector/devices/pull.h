#pragma once
// "/v2/pull": a file of the device's, pulled with `adb pull` into a file of
// the connector's and sent on as it is read, never held whole.
#include "core/handler.h"
#include "devices/transfer_outcome.h"

namespace devices {

core::apiFunc handlePull(TransferDeps deps);

// The bytes of a file of ours, read as the reply goes out; the file goes
// with the source (its `keep`).
core::Result<std::shared_ptr<core::ByteSource>> fileSource(ScratchFile file);

} // namespace devices
