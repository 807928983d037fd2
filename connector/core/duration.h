#pragma once
// A whole number of seconds as text: below a minute "<s>s"; from a minute
// "<m>m<s>s"; from an hour "<h>h<m>m<s>s" (0s, 15s, 2m0s, 1m30s, 1h0m0s).
#include <chrono>
#include <string>

namespace core {

using Seconds = std::chrono::seconds;

std::string durationText(Seconds d);

} // namespace core
