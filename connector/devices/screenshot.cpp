#include "devices/screenshot.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/transfer_hint.h"
#include "devices/transfer_target.h"
#include "platform/files.h"

namespace devices {

namespace {
// What adb said on standard error, at most a page of it.
std::string errorsIn(const std::string& path) {
    std::string text;
    auto file = platform::openRead(path);
    if (!file) return text;
    text.resize(16384);
    size_t have = 0;
    while (have < text.size()) {
        auto n = platform::readSome(*file, text.data() + have, text.size() - have);
        if (!n || *n == 0) break;
        have += *n;
    }
    text.resize(have);
    return text;
}
} // namespace

bool isPng(std::string_view bytes) { return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)); }

core::apiFunc handleScreenshot(TransferDeps deps) {
    return [deps = std::move(deps)](const core::Request& req, const core::Body&) {
        auto target = transferTarget(req, false);
        if (!target) return std::move(target.error());
        std::string serial = core::consoleSafe(target->serial);
        auto errors = deps.files->scratch(".txt");
        if (!errors) return core::Reply{500, core::Json{{"error", "cannot make room for adb's words: " + errors.error().message}}};
        auto since = std::chrono::steady_clock::now();
        adb::RunOptions options = endsWithClient(req);
        options.errorsTo = errors->path;
        auto run = deps.run(kScreenshotLimit, {"-s", target->serial, "exec-out", "screencap", "-p"}, options);
        std::string took = elapsedText(since);
        if (!run.err && isPng(run.out)) {
            std::string size = core::sizeText(run.out.size());
            core::say("Zrzut ekranu %s (%s, %s) / Screenshot of %s (%s, %s)", {serial, size, took, serial, size, took});
            core::Reply reply{200, core::Json(nullptr), std::move(run.hold)};
            reply.type = "image/png";
            reply.bytes = std::move(run.out);
            return reply;
        }
        // Not an image: what came is words, adb's or the device's.
        std::string error = run.err ? run.err->message : "the device sent no PNG image";
        run.out += errorsIn(errors->path);
        core::say("Zrzut ekranu %s nie udał się / Screenshot of %s failed: %s", {serial, serial, error});
        return failedTransfer(deps, target->serial, std::move(run), std::move(error), transferHint);
    };
}

} // namespace devices
