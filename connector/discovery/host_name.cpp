#include "discovery/host_name.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "discovery/lookups.h"

namespace discovery {

std::string withoutTrailingDot(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

std::string hostName(const std::string& ip) {
    // On the shared lookup threads: the resolver may hang, and the caller
    // has its answer after 1.5 s at most.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::optional<std::string> name;
    };
    auto shared = std::make_shared<Shared>();
    Lookups lookups([shared](const std::string&, std::string name) {
        std::lock_guard<std::mutex> hold(shared->m);
        shared->name = std::move(name);
        shared->cv.notify_all();
    });
    lookups.add(ip);
    std::unique_lock<std::mutex> lock(shared->m);
    shared->cv.wait_for(lock, kNameProbeLimit, [&] { return shared->name.has_value(); });
    std::string name = shared->name.value_or("");
    lock.unlock();
    lookups.stop();
    return name;
}

} // namespace discovery
