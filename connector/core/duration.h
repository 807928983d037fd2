#pragma once
// Durations as Go writes them, for the whole seconds the program uses:
// 0s, 15s, 2m0s, 1m30s, 1h0m0s.
#include <chrono>
#include <string>

namespace core {

using Seconds = std::chrono::seconds;

std::string durationText(Seconds d);

} // namespace core
