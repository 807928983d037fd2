#include "devices/hint.h"

#include "core/text.h"

namespace devices {

namespace {
bool any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (core::contains(text, w)) return true;
    return false;
}
} // namespace

std::optional<std::string> limitHint(std::string_view error) {
    if (error.starts_with("output cut at")) return std::string(kHintOutputCut);
    if (error.starts_with("timeout after")) return std::string(kHintTimeout);
    return std::nullopt;
}

std::optional<std::string> deviceHint(std::string_view output) {
    std::string low = core::asciiLower(output);
    // "failed to authenticate to H:P": connect reached a device that has not said yes.
    // "device still authorizing": the TV shows its prompt and waits for its user.
    if (any(low, {"unauthorized", "failed to authenticate", "still authorizing"})) return std::string(kHintUnauthorized);
    if (core::contains(low, "offline")) return std::string(kHintOffline);
    // "device 'X' not found", "no devices/emulators found", "no such device 'X'".
    if ((core::contains(low, "not found") && core::contains(low, "device")) ||
        any(low, {"no devices", "no such device"}))
        return std::string(kHintNotFound);
    return std::nullopt;
}

std::optional<std::string> timeLimitHint(std::string_view error) {
    if (error.starts_with("timeout after")) return std::string(kHintTimeout);
    return std::nullopt;
}

std::optional<std::string> lostDeviceHint(std::string_view output) {
    if (auto d = deviceHint(output)) return d;
    // "error: closed": adb's link to the device went away under the command.
    if (core::contains(core::asciiLower(output), "closed")) return std::string(kHintOffline);
    return std::nullopt;
}

std::string failureHint(std::string_view output, std::string_view error) {
    if (auto limit = limitHint(error)) return *limit;
    std::string low = core::asciiLower(output);
    // Pairing and mDNS came with Platform-Tools 30; distro builds may lack mDNS.
    if (any(low, {"adb: unknown command", "adb.exe: unknown command", "not supported by this version of adb"}))
        return std::string(kHintAdbTooOld);
    if (auto d = deviceHint(output)) return *d;
    // Windows prints its socket errors in words and with their numbers.
    if (any(low, {"connection refused", "actively refused", "(10061)"})) return std::string(kHintRefused);
    if (any(low, {"unreachable", "no route to host", "connection timed out", "did not properly respond",
                  "name or service not known", "failed to resolve", "no address associated",
                  "temporary failure in name resolution", "(10051)", "(10060)", "(10065)", "(11001)"}))
        return std::string(kHintUnreachable);
    // "error: closed": adb's link to the device went away under the command.
    if (core::contains(low, "closed")) return std::string(kHintOffline);
    return std::string(kHintOther);
}

std::string shellHint(std::string_view output, std::string_view error) {
    if (auto limit = limitHint(error)) return *limit;
    if (auto lost = lostDeviceHint(output)) return *lost;
    return std::string(kHintOther);
}

} // namespace devices
