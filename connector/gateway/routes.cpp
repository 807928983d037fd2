#include "gateway/routes.h"

#include "gateway/api.h"
#include "gateway/pages.h"
#include "gateway/router.h"

namespace gateway {

Handler buildRouter(const GuardConfig& config, const adb::AdbRunner&) {
    std::vector<Route> routes{
        {"/", handleRoot},
        {"/v1/hello", api(handleHello(config))},
    };
    return router(std::move(routes), handleRoot);
}

Handler buildApp(const GuardConfig& config, const adb::AdbRunner& adb) {
    return guard(config, buildRouter(config, adb));
}

} // namespace gateway
