#pragma once
// One stable word for a failed device operation, read from adb's own words,
// so that a page can give advice without parsing adb's text. Pure, no adb runs.
#include <optional>
#include <string>
#include <string_view>

namespace devices {

// The words a reply's "hint" can hold.
inline constexpr std::string_view kHintUnauthorized = "unauthorized";
inline constexpr std::string_view kHintOffline = "offline";
inline constexpr std::string_view kHintNotFound = "not-found";
inline constexpr std::string_view kHintRefused = "refused";
inline constexpr std::string_view kHintUnreachable = "unreachable";
inline constexpr std::string_view kHintTimeout = "timeout";
inline constexpr std::string_view kHintAdbTooOld = "adb-too-old";
inline constexpr std::string_view kHintOutputCut = "output-cut";
inline constexpr std::string_view kHintOther = "other";

// The hint of a failure from adb's output and the run's error text ("" when
// the failure is not a run's); "other" when no rule knows the words.
std::string failureHint(std::string_view output, std::string_view error);

// A shell's output is mostly the command's own ("Network is unreachable" from
// a ping on the device): only the runner's limits and adb's words about the
// device count; the rest is "other".
std::string shellHint(std::string_view output, std::string_view error);

// Only what says the device itself is unknown, unauthorized or offline; for
// runs whose error is dropped, where a connection closed by the operation
// itself (a reboot) is no failure.
std::optional<std::string> deviceHint(std::string_view output);

// A run whose error is otherwise dropped (reboot, disconnect) but that passed
// its time limit: "timeout", since nobody knows what became of the command.
// The runner's own limits ("timeout", "output-cut"): they say more than a cut
// or partial output.
std::optional<std::string> limitHint(std::string_view error);

std::optional<std::string> timeLimitHint(std::string_view error);

// adb's words that the device went away under a run that failed: what
// deviceHint reads, and adb's link to it closed ("error: closed", which is
// "offline"). The one reader of them: the shell's "lost" and its hint.
std::optional<std::string> lostDeviceHint(std::string_view output);

} // namespace devices
