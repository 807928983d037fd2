#include "devices/device_watch.h"

#include <atomic>

#include "core/format.h"
#include "core/log.h"
#include "devices/device_parser.h"

namespace devices {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One of the watches under way, counted until its stream ends.
struct WatchSlot {
    explicit WatchSlot(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) {}
    WatchSlot(const WatchSlot&) = delete;
    WatchSlot& operator=(const WatchSlot&) = delete;
    ~WatchSlot() { count->fetch_sub(1); }
    std::shared_ptr<std::atomic<int>> count;
};

// The page is told when an hour is up, so that it opens the list again.
constexpr std::string_view kReopen = "event: reopen\ndata: {\"reopen\":true}\n\n";
} // namespace

void TrackFrames::add(std::string_view bytes) {
    if (!broken_) pending_.append(bytes);
}

std::optional<std::string> TrackFrames::next() {
    if (broken_ || pending_.size() < 4) return std::nullopt;
    size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        int v = hexValue(pending_[size_t(i)]);
        if (v < 0) {
            broken_ = true;
            pending_.clear();
            return std::nullopt;
        }
        length = length * 16 + size_t(v);
    }
    if (pending_.size() < 4 + length) return std::nullopt;
    std::string list = pending_.substr(4, length);
    pending_.erase(0, 4 + length);
    return list;
}

std::string devicesEvent(std::string_view list) {
    core::Json arr = core::Json::array();
    for (const auto& d : parseDevices(list)) arr.push_back(toJson(d));
    return "data: " + core::Json{{"devices", arr}}.dump() + "\n\n";
}

core::apiFunc handleDeviceWatch(adb::TransferRunner run) {
    auto underWay = std::make_shared<std::atomic<int>>(0);
    return [run = std::move(run), underWay](const core::Request&, const core::Body&) {
        if (underWay->fetch_add(1) >= kMaxWatches) {
            underWay->fetch_sub(1);
            return core::Reply{503, core::Json{{"error", "busy, try again"}}};
        }
        auto slot = std::make_shared<WatchSlot>(underWay);
        core::Reply reply{200, core::Json(nullptr)};
        reply.type = "text/event-stream; charset=utf-8";
        reply.stream = [run, slot](core::ReplyStream& out) {
            auto stop = std::make_shared<adb::RunStop>();
            out.onGone([stop] { stop->stop(); });
            TrackFrames frames;
            std::string last;
            bool first = true;
            adb::RunOptions options;
            options.stop = stop;
            options.onOutput = [&](std::string_view bytes) {
                frames.add(bytes);
                while (auto list = frames.next()) {
                    std::string event = devicesEvent(*list);
                    // adb may send the same list again: a page hears of changes only.
                    if (!first && event == last) continue;
                    first = false;
                    last = event;
                    if (!out.send(event)) return false;
                }
                return !frames.broken();
            };
            options.idle = [&] { return out.send(": keep-alive\n\n"); };
            options.idleEvery = kWatchKeepAlive;
            auto result = run(kWatchLimit, {"track-devices", "-l"}, options);
            if (result.err && result.err->message.starts_with("timeout after")) out.send(std::string(kReopen));
        };
        return reply;
    };
}

} // namespace devices
