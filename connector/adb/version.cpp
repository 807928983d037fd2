#include "adb/version.h"

#include "adb/runner.h"
#include "platform/files.h"

namespace adb {

const boost::regex& adbVersionPattern() {
    static const boost::regex re(R"(Android Debug Bridge version 1\.0\.(\d+))");
    return re;
}

const boost::regex& adbReleasePattern() {
    static const boost::regex re(R"(Version ([0-9][0-9.\-a-z]*))");
    return re;
}

namespace {
Usable notUsable(Unusable why, std::string runError = {}) {
    Usable u;
    u.why = why;
    u.runError = std::move(runError);
    return u;
}
} // namespace

bool releaseBefore30(const std::string& release) {
    size_t digits = 0;
    while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9') ++digits;
    // Releases are "major.minor.patch..."; a bare build number says nothing.
    if (digits == 0 || digits > 4 || digits >= release.size() || release[digits] != '.') return false;
    return std::stoi(release.substr(0, digits)) < 30;
}

Usable parseVersionOutput(const std::string& out) {
    boost::smatch m;
    if (!boost::regex_search(out, m, adbVersionPattern())) return notUsable(Unusable::NoVersion);
    std::string digits = m[1].str();
    // A revision too long to be a number is no usable one.
    long long revision = digits.size() > 9 ? -1 : std::stoll(digits);
    Usable u;
    u.version = "1.0." + digits;
    boost::smatch r;
    if (boost::regex_search(out, r, adbReleasePattern())) {
        u.version = r[1].str();
        u.beforeRelease30 = releaseBefore30(u.version);
    }
    u.usable = revision >= 41;
    if (!u.usable) u.why = Unusable::TooOld;
    return u;
}

Usable adbUsable(const std::string& path) {
    if (path.empty()) return notUsable(Unusable::Empty);
    auto info = platform::statPath(path);
    if (!info.exists) return notUsable(Unusable::NotFound);
    if (info.isDir) return notUsable(Unusable::Folder);
    auto run = runProgram(path, core::Seconds(15), {"version"});
    if (run.err) return notUsable(Unusable::DoesNotRun, run.err->message);
    return parseVersionOutput(run.out);
}

} // namespace adb
