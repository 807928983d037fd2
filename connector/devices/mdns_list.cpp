#include "devices/mdns_list.h"

#include "devices/reply.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::apiFunc handleMdns(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body&) {
        auto run = adb(core::Seconds(10), {"mdns", "services"});
        ReplyMembers reply;
        putRunError(reply, run);
        reply["out"] = std::move(run.out);
        return Reply{200, core::mapObject(std::move(reply)), std::move(run.hold)};
    };
}

} // namespace devices
