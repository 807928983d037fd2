#include "devices/install.h"

#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "devices/transfer_hint.h"
#include "devices/transfer_target.h"
#include "devices/upload_route.h"

namespace devices {

namespace {
constexpr std::string_view kZipStart("PK\x03\x04", 4);

void installStarts(const TransferTarget& target, const std::string& size) {
    std::string serial = core::consoleSafe(target.serial);
    core::say("Instaluję aplikację (%s) na %s / Installing an app (%s) on %s", {size, serial, size, serial});
}
} // namespace

bool installSucceeded(std::string_view output) {
    for (auto line : core::splitLines(output))
        if (core::trimSpace(line) == "Success") return true;
    return false;
}

core::OpenUpload openInstall(std::shared_ptr<Uploads> files) {
    return openUpload(std::move(files), UploadRoute{false, UploadKind{".apk", kZipStart}, installStarts});
}

core::apiFunc handleInstall(TransferDeps deps) {
    return [deps = std::move(deps)](const core::Request& req, const core::Body&) {
        auto target = transferTarget(req, false);
        if (!target) return std::move(target.error());
        if (!req.bodyFile) return core::Reply{405, core::Json{{"error", "method"}}};
        const core::BodyFile& apk = *req.bodyFile;
        std::string serial = core::consoleSafe(target->serial);
        if (req.clientGone && req.clientGone()) {
            core::say("Instalacja na %s odwołana: strona odeszła / Install on %s called off: the page went away",
                      {serial, serial});
            return core::Reply{400, core::Json{{"error", "the page went away"}}};
        }
        auto run = deps.run(kTransferLimit, {"-s", target->serial, "install", "-r", apk.path}, endsWithClient(req));
        std::string took = elapsedText(apk.since);
        if (!run.err && installSucceeded(run.out)) {
            core::say("Zainstalowano na %s (%s) / Installed on %s (%s)", {serial, took, serial, took});
            return core::Reply{200, core::Json{{"out", std::move(run.out)}}, std::move(run.hold)};
        }
        // adb may end well while the package manager said no.
        std::string error = run.err ? run.err->message : "the package manager did not say Success";
        core::say("Instalacja na %s nie udała się po %s / Install on %s failed after %s: %s",
                  {serial, took, serial, took, error});
        return failedTransfer(deps, target->serial, std::move(run), std::move(error), installHint);
    };
}

} // namespace devices
