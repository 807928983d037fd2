#include "gateway/hello.h"

#include <map>
#include <memory>

#include "core/product.h"

namespace gateway {

apiFunc handleHello(const GuardConfig& configIn, AdbFacts adb) {
    auto config = std::make_shared<const GuardConfig>(configIn);
    return [config, adb = std::move(adb)](const Request& req, const Body&) {
        bool authenticated = validSession(config->session, req.header(kSessionHeader).value_or(""), config->now());
        std::map<std::string, core::Json> reply{
            {"app", "korvane-pro-connector"},
            {"version", core::connectorVersion},
            {"sessionRequired", true},
            {"authenticated", authenticated},
        };
        if (authenticated) {
            reply["adbVersion"] = adb.version;
            reply["canPair"] = adb.canPair;
            reply["canMdns"] = adb.canMdns;
        }
        return Reply{200, core::mapObject(reply)};
    };
}

} // namespace gateway
