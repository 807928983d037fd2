#include "devices/push.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/transfer_hint.h"
#include "devices/transfer_target.h"
#include "devices/upload_route.h"

namespace devices {

namespace {
void pushStarts(const TransferTarget& target, const std::string& size) {
    std::string serial = core::consoleSafe(target.serial), path = core::consoleSafe(target.path);
    core::say("Wysyłam plik (%s) na %s:%s / Sending a file (%s) to %s:%s", {size, serial, path, size, serial, path});
}
} // namespace

core::OpenUpload openPush(std::shared_ptr<Uploads> files) {
    return openUpload(std::move(files), UploadRoute{true, UploadKind{".bin", ""}, pushStarts});
}

core::apiFunc handlePush(TransferDeps deps) {
    return [deps = std::move(deps)](const core::Request& req, const core::Body&) {
        auto target = transferTarget(req, true);
        if (!target) return std::move(target.error());
        if (!req.bodyFile) return core::Reply{405, core::Json{{"error", "method"}}};
        const core::BodyFile& file = *req.bodyFile;
        std::string serial = core::consoleSafe(target->serial), path = core::consoleSafe(target->path);
        if (req.clientGone && req.clientGone()) {
            core::say("Wysyłanie na %s odwołane: strona odeszła / Sending to %s called off: the page went away",
                      {serial, serial});
            return core::Reply{400, core::Json{{"error", "the page went away"}}};
        }
        auto run = deps.run(kTransferLimit, {"-s", target->serial, "push", file.path, target->path}, endsWithClient(req));
        std::string took = elapsedText(file.since);
        if (!run.err) {
            core::say("Wysłano plik na %s:%s (%s) / Sent the file to %s:%s (%s)", {serial, path, took, serial, path, took});
            return core::Reply{200, core::Json{{"out", std::move(run.out)}}, std::move(run.hold)};
        }
        std::string error = run.err->message;
        core::say("Wysyłanie na %s nie udało się po %s / Sending to %s failed after %s: %s",
                  {serial, took, serial, took, error});
        return failedTransfer(deps, target->serial, std::move(run), std::move(error), transferHint);
    };
}

} // namespace devices
