#include "discovery/found.h"

namespace discovery {

core::Json toJson(const found& f) {
    core::Json j{{"addr", f.Addr}, {"ip", f.IP}, {"name", f.Name}, {"source", f.Source}};
    if (!f.State.empty()) j["state"] = f.State;
    return j;
}

namespace {

bool answered(const found& f) { return f.Source == "mdns" || f.Source == "pairing"; }

} // namespace

void addFound(Results& results, found f) {
    std::lock_guard<std::mutex> hold(results.lock);
    auto [first, last] = results.byAddr.equal_range(f.Addr);
    if (first != last) {
        if (answered(*first->second) && answered(f) && !f.Name.empty()) {
            for (auto it = first; it != last; ++it)
                if (it->second->Name == f.Name) return;
        } else {
            if (first->second->Name.empty()) first->second->Name = f.Name;
            return;
        }
    }
    std::string key = f.Addr;
    results.byAddr.emplace(std::move(key), std::make_shared<found>(std::move(f)));
}

bool listedBefore(const found& a, const found& b) {
    if (a.Addr != b.Addr) return a.Addr < b.Addr;
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.Source < b.Source;
}

} // namespace discovery
