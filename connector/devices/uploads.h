#pragma once
// The connector's own folder for the files that travel to and from a
// device: uploads on their way to adb, files that adb pulls, a run's
// standard error. Each file is made exclusively, readable by its user
// alone, and removed on every way out; the folder is emptied at start (what
// a crash left) and at a stop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/lease.h"
#include "core/places.h"
#include "core/upload.h"
#include "platform/files.h"

namespace devices {

struct UploadLimits {
    std::uint64_t maxBytes = std::uint64_t(4) << 30;
    std::uint64_t spareBytes = std::uint64_t(64) << 20;  // free space left beside the file
    int atOnce = 2;
};

// A file of the folder's, removed with the last copy of `keep`.
struct ScratchFile {
    std::string path;
    core::Lease keep;
};

// What an upload checks of its first bytes: an app starts as a ZIP does.
struct UploadKind {
    std::string_view extension;  // of the file's name: adb installs only "*.apk"
    std::string_view magic;      // the bytes it must start with; "" for any
};

// Every name starts with `owner` (the API port's "8766-"): the port is held
// by one connector at a time, so a start removes what a crash of its own
// left, never the files of another connector at work on another port.
class Uploads {
public:
    explicit Uploads(std::string folder, std::string owner = "", UploadLimits limits = {});
    const std::string& folder() const { return folder_; }

    // Removes the owner's files: at start, once this connector holds the
    // port, and at a stop, after the runs have ended.
    void clear() const;

    // The sink for an upload of `length` bytes, or the answer that refuses
    // it: 413 past the limit, 507 without room, 503 while `atOnce` uploads
    // are under way, 400 "not-apk" for a short or foreign start. `ended`
    // runs once, with the reason, if the upload never became a file.
    std::expected<std::unique_ptr<core::BodySink>, core::Reply> open(
        std::uint64_t length, UploadKind kind, std::function<void(const std::string& why)> ended = {});

    // A new empty name in the folder for adb to write to.
    core::Result<ScratchFile> scratch(std::string_view extension);

private:
    core::Result<std::pair<std::string, platform::File>> newFile(std::string_view extension);
    std::string folder_;
    std::string owner_;
    UploadLimits limits_;
    core::Places places_{limits_.atOnce};
    std::atomic<unsigned long long> next_{0};
};

} // namespace devices
