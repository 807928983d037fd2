#include "devices/uploads.h"

#include <utility>

#include "core/format.h"
#include "core/json.h"

namespace devices {

using core::Reply;

namespace {

// Removes its file when the last holder lets go.
struct Removal {
    Removal(std::string p, core::Lease s) : path(std::move(p)), slot(std::move(s)) {}
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;
    ~Removal() { (void)platform::removeFile(path); }
    std::string path;
    core::Lease slot;  // an upload's place; none for a scratch file
};

Reply refusal(int status, std::string error, std::string hint = "") {
    core::Json value{{"error", std::move(error)}};
    if (!hint.empty()) value["hint"] = std::move(hint);
    return Reply{status, std::move(value)};
}

Reply notAnApp() { return refusal(400, "not an APK: an app's file starts as a ZIP archive does", "not-apk"); }

class FileSink : public core::BodySink {
public:
    FileSink(std::string path, platform::File file, std::uint64_t length, UploadKind kind, core::Lease slot,
             std::function<void(const std::string&)> ended)
        : path_(std::move(path)), file_(std::move(file)), length_(length), kind_(kind), slot_(std::move(slot)),
          ended_(std::move(ended)) {}

    ~FileSink() override {
        if (done_) return;
        file_.close();
        (void)platform::removeFile(path_);
        if (ended_) ended_(refusal_.empty() ? "the page went away" : refusal_);
    }

    std::optional<Reply> write(std::string_view bytes) override {
        auto refused = [&](Reply reply) {
            refusal_ = reply.value.value("error", "");
            return reply;
        };
        // The start is checked as it comes, before anything runs.
        size_t checked = size_t(std::min<std::uint64_t>(got_, kind_.magic.size()));
        for (size_t i = 0; checked + i < kind_.magic.size() && i < bytes.size(); ++i)
            if (bytes[i] != kind_.magic[checked + i]) return refused(notAnApp());
        got_ += bytes.size();
        if (auto written = platform::writeAll(file_, bytes); !written) {
            if (written.error().kind == core::ErrorKind::NoSpace)
                return refused(refusal(507, "not enough free space on this computer for the upload"));
            return refused(refusal(500, "cannot store the upload: " + written.error().message));
        }
        return std::nullopt;
    }

    std::expected<std::shared_ptr<const core::BodyFile>, Reply> finish() override {
        if (got_ != length_) return std::unexpected(refusal(400, "the body ended before its Content-Length"));
        file_.close();
        done_ = true;
        auto removal = std::make_shared<Removal>(path_, std::move(slot_));
        return std::make_shared<const core::BodyFile>(core::BodyFile{path_, length_, core::Lease(std::move(removal)), since_});
    }

private:
    std::string path_;
    platform::File file_;
    std::uint64_t length_;
    std::uint64_t got_ = 0;
    UploadKind kind_;
    core::Lease slot_;
    std::function<void(const std::string&)> ended_;
    std::string refusal_;  // why a write refused the rest
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    bool done_ = false;
};

} // namespace

Uploads::Uploads(std::string folder, std::string owner, UploadLimits limits)
    : folder_(std::move(folder)), owner_("transfer-" + std::move(owner)), limits_(limits) {}

void Uploads::clear() const {
    auto names = platform::filesIn(folder_);
    if (!names) return;
    for (const auto& name : *names)
        if (name.starts_with(owner_)) (void)platform::removeFile(folder_ + platform::pathSeparator() + name);
}

core::Result<std::pair<std::string, platform::File>> Uploads::newFile(std::string_view extension) {
    if (auto made = platform::makeDirs(folder_); !made) return std::unexpected(made.error());
    // Exclusive creation makes the name ours; one left by another run of
    // the connector is passed over.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string path = folder_ + platform::pathSeparator() + owner_ +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) +
                           "-" + std::to_string(next_.fetch_add(1)) + std::string(extension);
        auto file = platform::createExclusive(path);
        if (file) return std::make_pair(std::move(path), std::move(*file));
        if (attempt == 63) return std::unexpected(file.error());
    }
    return core::fail("no free name in " + folder_);
}

std::expected<std::unique_ptr<core::BodySink>, Reply> Uploads::open(std::uint64_t length, UploadKind kind,
                                                                     std::function<void(const std::string&)> ended) {
    if (length > limits_.maxBytes)
        return std::unexpected(refusal(413, "too large: an upload may have at most " + core::sizeText(limits_.maxBytes)));
    if (length < kind.magic.size()) return std::unexpected(notAnApp());
    auto slot = places_.take();
    if (!slot) return std::unexpected(refusal(503, "busy, try again"));
    if (auto made = platform::makeDirs(folder_); !made)
        return std::unexpected(refusal(500, "cannot store the upload: " + made.error().message));
    auto free = platform::freeSpace(folder_);
    if (free && *free < length + limits_.spareBytes)
        return std::unexpected(refusal(507, "not enough free space on this computer: " + core::sizeText(*free) +
                                                " free, " + core::sizeText(length + limits_.spareBytes) + " needed"));
    auto file = newFile(kind.extension);
    if (!file) return std::unexpected(refusal(500, "cannot store the upload: " + file.error().message));
    return std::make_unique<FileSink>(std::move(file->first), std::move(file->second), length, kind, std::move(*slot),
                                      std::move(ended));
}

core::Result<ScratchFile> Uploads::scratch(std::string_view extension) {
    auto file = newFile(extension);
    if (!file) return std::unexpected(file.error());
    file->second.close();
    auto removal = std::make_shared<Removal>(file->first, core::Lease());
    return ScratchFile{std::move(file->first), core::Lease(std::move(removal))};
}

} // namespace devices
