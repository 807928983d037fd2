#pragma once
// The status page and the answer for unknown paths.
#include <string>

#include "gateway/http.h"

namespace gateway {

std::string statusPage();
void handleStatusPage(const Request& req, Response& res);
// The answer for a path that no route names.
void handleNotFound(const Request& req, Response& res);

} // namespace gateway
