#include "devices/pair.h"

#include "core/log.h"
#include "core/text.h"
#include "devices/patterns.h"
#include "devices/reply.h"

namespace devices {

using core::Body;
using core::Reply;
using core::Request;

core::apiFunc handlePair(adb::AdbRunner adb) {
    return [adb = std::move(adb)](const Request&, const Body& body) {
        auto [addr, ok] = normAddr(core::bodyText(body, "addr"));
        std::string code = core::bodyText(body, "code");
        if (!ok || !wholeMatch(pairCodePattern(), code)) return Reply{400, core::Json{{"error", "bad address or code"}}};
        core::say("Parowanie z %s…", {core::consoleSafe(addr)});
        auto run = adb(core::Seconds(40), {"pair", addr, code});
        std::string out(core::trimSpace(run.out));
        core::say("adb pair %s → %s", {core::consoleSafe(addr), core::consoleSafe(out)});
        bool paired = core::contains(core::asciiLower(out), "successfully paired");
        ReplyMembers reply{{"out", out}, {"ok", paired}};
        putRunError(reply, run);
        // Older adb prints its refusal and still ends well.
        if (!paired && !reply.contains("hint")) reply["hint"] = failureHint(out, "");
        return Reply{200, core::mapObject(reply)};
    };
}

} // namespace devices
