#pragma once
// How long one name probe of a host may take, its Cast request or its
// reverse lookup.
#include <chrono>

namespace discovery {

inline constexpr std::chrono::milliseconds kNameProbeLimit{1500};

} // namespace discovery
