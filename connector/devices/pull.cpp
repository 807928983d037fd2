#include "devices/pull.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/transfer_hint.h"
#include "devices/transfer_target.h"
#include "platform/files.h"

namespace devices {

namespace {
class FileSource : public core::ByteSource {
public:
    FileSource(platform::File file, std::uint64_t size, ScratchFile scratch)
        : file_(std::move(file)), size_(size), scratch_(std::move(scratch)) {}
    // The handle goes before the file is removed: Windows keeps an open file.
    ~FileSource() override { file_.close(); }
    std::uint64_t size() const override { return size_; }
    core::Result<size_t> read(char* into, size_t max) override { return platform::readSome(file_, into, max); }

private:
    platform::File file_;
    std::uint64_t size_;
    ScratchFile scratch_;
};
} // namespace

core::Result<std::shared_ptr<core::ByteSource>> fileSource(ScratchFile file) {
    auto opened = platform::openRead(file.path);
    if (!opened) return std::unexpected(opened.error());
    auto size = platform::fileSize(*opened);
    if (!size) return std::unexpected(size.error());
    return std::make_shared<FileSource>(std::move(*opened), *size, std::move(file));
}

core::apiFunc handlePull(TransferDeps deps) {
    return [deps = std::move(deps)](const core::Request& req, const core::Body&) {
        auto target = transferTarget(req, true);
        if (!target) return std::move(target.error());
        std::string serial = core::consoleSafe(target->serial), path = core::consoleSafe(target->path);
        auto scratch = deps.files->scratch(".bin");
        if (!scratch) return core::Reply{500, core::Json{{"error", "cannot make room for the file: " + scratch.error().message}}};
        auto since = std::chrono::steady_clock::now();
        core::say("Pobieram %s z %s / Fetching %s from %s", {path, serial, path, serial});
        auto run = deps.run(kTransferLimit, {"-s", target->serial, "pull", target->path, scratch->path}, endsWithClient(req));
        std::string took = elapsedText(since);
        if (!run.err) {
            auto source = fileSource(std::move(*scratch));
            if (source) {
                std::string size = core::sizeText((*source)->size());
                core::say("Pobrano %s z %s (%s, %s) / Fetched %s from %s (%s, %s)",
                          {path, serial, size, took, path, serial, size, took});
                core::Reply reply{200, core::Json(nullptr), std::move(run.hold)};
                reply.type = "application/octet-stream";
                reply.source = std::move(*source);
                return reply;
            }
            run.err = source.error();
        }
        std::string error = run.err->message;
        core::say("Pobieranie z %s nie udało się po %s / Fetching from %s failed after %s: %s",
                  {serial, took, serial, took, error});
        return failedTransfer(deps, target->serial, std::move(run), std::move(error), transferHint);
    };
}

} // namespace devices
