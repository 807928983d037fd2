#pragma once
// Hints for the runs that move files and install apps, read from the
// package manager's words and adb's, by the same pure rules as every hint.
#include <string>
#include <string_view>

namespace devices {

inline constexpr std::string_view kHintDowngrade = "downgrade";
inline constexpr std::string_view kHintNoSpace = "no-space";
inline constexpr std::string_view kHintNotApk = "not-apk";
inline constexpr std::string_view kHintSignatureMismatch = "signature-mismatch";
inline constexpr std::string_view kHintIncompatible = "incompatible";
inline constexpr std::string_view kHintRefusedByDevice = "refused-by-device";

// An install's failure: the package manager's reason first ("Failure
// [INSTALL_FAILED_...]"), then what any run's failure says.
std::string installHint(std::string_view output, std::string_view error);

// A push's, pull's or screenshot's failure: a full device, then the device's
// state and the runner's limits as a shell's are read.
std::string transferHint(std::string_view output, std::string_view error);

} // namespace devices
