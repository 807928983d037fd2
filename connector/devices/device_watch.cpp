#include "devices/device_watch.h"

#include <atomic>

#include "core/format.h"
#include "core/log.h"
#include "core/places.h"
#include "core/text.h"
#include "devices/device_parser.h"

namespace devices {

namespace {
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
        int v = core::hexDigitValue(pending_[size_t(i)]);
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

namespace {
// adb 29 sends no list when a device it is connecting to turns
// "unauthorized": while a device is between states, the list is also asked
// for this often, for at most kSettle after the last change.
constexpr std::chrono::milliseconds kBetweenLook{250};
constexpr std::chrono::seconds kSettle{10};

bool betweenStates(std::string_view list) {
    for (const auto& d : parseDevices(list))
        if (d.State == "offline" || d.State == "connecting" || d.State == "authorizing") return true;
    return false;
}

using Clock = std::chrono::steady_clock;

// One page's watch: the lists it has been told, and when to look again.
struct Watch {
    core::ReplyStream& out;
    const adb::AdbRunner& adb;
    adb::RunOptions options;
    std::string last = {};
    bool told = false;
    Clock::time_point lastWrite = Clock::now();
    Clock::time_point lastChange = Clock::now();
    bool unsettled = false;

    // False once the page has gone.
    bool tell(std::string_view list) {
        std::string event = devicesEvent(list);
        if (told && event == last) return true;
        told = true;
        last = std::move(event);
        lastChange = lastWrite = Clock::now();
        unsettled = betweenStates(list);
        options.idleEvery = unsettled ? kBetweenLook : std::chrono::milliseconds(kWatchKeepAlive);
        return out.send(last);
    }

    bool idle() {
        auto now = Clock::now();
        if (unsettled && now - lastChange < kSettle) {
            auto run = adb(core::Seconds(5), {"devices", "-l"});
            if (!run.err && !tell(run.out)) return false;
        } else if (unsettled) {
            unsettled = false;
            options.idleEvery = std::chrono::milliseconds(kWatchKeepAlive);
        }
        if (Clock::now() - lastWrite < kWatchKeepAlive) return true;
        lastWrite = Clock::now();
        return out.send(": keep-alive\n\n");
    }
};
} // namespace

core::apiFunc handleDeviceWatch(adb::TransferRunner run, adb::AdbRunner adb) {
    auto places = std::make_shared<core::Places>(kMaxWatches);
    return [run = std::move(run), adb = std::move(adb), places](const core::Request&, const core::Body&) {
        auto slot = places->take();
        if (!slot) return core::Reply{503, core::Json{{"error", "busy, try again"}}};
        core::Reply reply{200, core::Json(nullptr)};
        reply.type = "text/event-stream; charset=utf-8";
        reply.stream = [run, adb, slot = *slot](core::ReplyStream& out) {
            auto stop = std::make_shared<adb::RunStop>();
            out.onGone([stop] { stop->stop(); });
            TrackFrames frames;
            Watch watch{out, adb, {}};
            watch.options.stop = stop;
            watch.options.onOutput = [&](std::string_view bytes) {
                frames.add(bytes);
                while (auto list = frames.next())
                    if (!watch.tell(*list)) return false;
                return !frames.broken();
            };
            watch.options.idle = [&] { return watch.idle(); };
            watch.options.idleEvery = kWatchKeepAlive;
            auto result = run(kWatchLimit, {"track-devices", "-l"}, watch.options);
            if (result.err && result.err->message.starts_with("timeout after")) out.send(std::string(kReopen));
        };
        return reply;
    };
}

} // namespace devices
