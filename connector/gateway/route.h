#pragma once
// A route and the rules the gateway follows for it, so that the gateway
// itself names no path: where the handler runs, what the guard asks, how
// much of a body is read. The host's route table is the one list of paths.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/upload.h"
#include "gateway/http.h"

namespace gateway {

// Quick answers that never block run on the I/O thread that read the
// request; everything that may wait (an adb run, a scan) on a handler thread.
enum class RunsOn { IoThread, Pool };

struct RouteRules {
    bool api = true;           // an allowed origin and the page marker are needed, and the body is read
    bool needsSession = true;  // and the session code
    RunsOn runsOn = RunsOn::Pool;
    size_t bodyLimit = kMaxBody;  // body bytes read (or read past, off the API); the rest is never read
    // A route that takes files: its body goes to the sink this opens, a
    // part at a time, and never into memory.
    std::shared_ptr<const core::OpenUpload> upload = {};
};

struct Route {
    std::string path;
    Handler handler;
    RouteRules rules;
    // A path that ends in "/" and gives its rules to every path below it
    // that no route names; those requests go to the fallback's handler.
    bool below = false;
};

struct RouteTable {
    std::vector<Route> routes;
    Route fallback;  // its rules and handler for a path nothing names

    // The route of an exact path; failing that the first `below` route whose
    // path starts `path` (for its rules); failing that the fallback.
    const Route& find(const std::string& path) const;
};

// The check of a request's head, with its route's rules.
using HeadCheck = std::function<HeadVerdict(const Request&, const RouteRules&, Response&)>;

// What the server serves: each head is checked first, then the handler runs.
struct App {
    std::shared_ptr<const RouteTable> routes;  // none: every request has the default rules
    HeadCheck head;                            // none: every request is read whole
    Handler handler;
};

} // namespace gateway
