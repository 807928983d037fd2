#include "discovery/found.h"

namespace discovery {

core::Json toJson(const found& f) {
    core::Json j{{"addr", f.Addr}, {"ip", f.IP}, {"name", f.Name}, {"source", f.Source}};
    if (!f.State.empty()) j["state"] = f.State;
    return j;
}

void addFound(Results& results, found f) {
    std::lock_guard<std::mutex> hold(results.lock);
    auto it = results.byAddr.find(f.Addr);
    if (it != results.byAddr.end()) {
        if (it->second->Name.empty()) it->second->Name = f.Name;
        return;
    }
    std::string key = f.Addr;
    results.byAddr.emplace(std::move(key), std::make_shared<found>(std::move(f)));
}

} // namespace discovery
