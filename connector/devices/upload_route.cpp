#include "devices/upload_route.h"

#include <chrono>

#include "core/format.h"
#include "core/log.h"
#include "devices/transfer_outcome.h"

namespace devices {

core::OpenUpload openUpload(std::shared_ptr<Uploads> files, UploadRoute route) {
    return [files = std::move(files), route](const core::Request& head, std::optional<std::uint64_t> length)
               -> std::expected<std::unique_ptr<core::BodySink>, core::Reply> {
        if (head.method != "POST") return std::unexpected(core::Reply{405, core::Json{{"error", "method"}}});
        // A chunked body would leave the size unknown until its end: the
        // free space could not be checked, nor the limit.
        if (!length) return std::unexpected(core::Reply{411, core::Json{{"error", "Content-Length required"}}});
        auto target = transferTarget(head, route.withPath);
        if (!target) return std::unexpected(std::move(target.error()));
        auto since = std::chrono::steady_clock::now();
        auto ended = [serial = core::consoleSafe(target->serial), since](const std::string& why) {
            std::string took = elapsedText(since);
            core::say("Wysyłanie na %s przerwane po %s / Upload to %s cut off after %s: %s",
                      {serial, took, serial, took, why});
        };
        auto sink = files->open(*length, route.kind, ended);
        if (sink && route.started) route.started(*target, core::sizeText(*length));
        return sink;
    };
}

} // namespace devices
