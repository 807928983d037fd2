#pragma once
// A device's name from its reverse DNS entry. Empty when there is none.
#include <string>

#include "discovery/name_limit.h"

namespace discovery {

// On the process's shared lookup threads (discovery/lookups.h), at most 1.5 s.
std::string hostName(const std::string& ip);

// One trailing dot removed.
std::string withoutTrailingDot(std::string name);

} // namespace discovery
