#pragma once
// The session code the console shows: 32 lowercase hex digits from 16
// random bytes, valid for 8 hours on the steady clock.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace gateway {

using SteadyClock = std::chrono::steady_clock;
inline constexpr std::chrono::hours kSessionValidity{8};

struct SessionCode {
    std::string code;  // empty until created
    SteadyClock::time_point expiry{};
};

// 16 bytes from the system's cryptographic source; expiry 8 hours after `now`.
core::Result<SessionCode> createSession(SteadyClock::time_point now);

// Constant-time comparison with the current, unexpired code.
bool validSession(const SessionCode& session, std::string_view presented, SteadyClock::time_point now);

} // namespace gateway
