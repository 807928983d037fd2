#include "devices/transfer_hint.h"

#include <array>
#include <utility>

#include "core/text.h"
#include "devices/hint.h"

namespace devices {

namespace {
// The package manager's reasons, as `pm` and `cmd package` print them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kInstallReasons{{
    {"INSTALL_FAILED_VERSION_DOWNGRADE", kHintDowngrade},
    {"INSTALL_FAILED_INSUFFICIENT_STORAGE", kHintNoSpace},
    {"INSTALL_PARSE_FAILED_NOT_APK", kHintNotApk},
    {"INSTALL_PARSE_FAILED_NO_CERTIFICATES", kHintNotApk},
    {"INSTALL_FAILED_UPDATE_INCOMPATIBLE", kHintSignatureMismatch},
    {"INSTALL_FAILED_OLDER_SDK", kHintIncompatible},
    {"INSTALL_FAILED_NO_MATCHING_ABIS", kHintIncompatible},
    {"INSTALL_FAILED_USER_RESTRICTED", kHintRefusedByDevice},
    {"INSTALL_FAILED_VERIFICATION_FAILURE", kHintRefusedByDevice},
}};
} // namespace

std::string installHint(std::string_view output, std::string_view error) {
    if (auto limit = limitHint(error)) return *limit;
    for (const auto& [reason, hint] : kInstallReasons)
        if (core::contains(output, reason)) return std::string(hint);
    return failureHint(output, error);
}

std::string transferHint(std::string_view output, std::string_view error) {
    if (auto limit = limitHint(error)) return *limit;
    if (core::contains(core::asciiLower(output), "no space left on device")) return std::string(kHintNoSpace);
    return shellHint(output, error);
}

} // namespace devices
