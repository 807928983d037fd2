#include "devices/release.h"

#include "core/log.h"
#include "core/text.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::apiFunc handleRelease(adb::AdbRunner adb, std::shared_ptr<LinkEvents> links) {
    return [adb = std::move(adb), links = std::move(links)](const Request&, const Body&) {
        // Every shell that runs while this one does may end cut off.
        auto underWay = links->stoppingServer();
        auto run = adb(core::Seconds(15), {"kill-server"});
        core::say("Zatrzymano serwer ADB – telefon na kablu jest wolny / ADB server stopped – USB phone released");
        return Reply{200, core::Json{{"out", std::string(core::trimSpace(run.out))}}};
    };
}

} // namespace devices
