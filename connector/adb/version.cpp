#include "adb/version.h"

#include "adb/runner.h"
#include "platform/sys.h"

namespace adb {

const boost::regex& adbVersionPattern() {
    static const boost::regex re(R"(Android Debug Bridge version 1\.0\.(\d+))");
    return re;
}

const boost::regex& adbReleasePattern() {
    static const boost::regex re(R"(Version ([0-9][0-9.\-a-z]*))");
    return re;
}

Usable parseVersionOutput(const std::string& out) {
    boost::smatch m;
    if (!boost::regex_search(out, m, adbVersionPattern())) return {};
    std::string digits = m[1].str();
    // A revision too long to be a number is no usable one.
    long long revision = digits.size() > 9 ? -1 : std::stoll(digits);
    std::string version = "1.0." + digits;
    boost::smatch r;
    if (boost::regex_search(out, r, adbReleasePattern())) version = r[1].str();
    return {version, revision >= 41};
}

Usable adbUsable(const std::string& path) {
    if (path.empty()) return {};
    auto info = sys::statPath(path);
    if (!info.exists || info.isDir) return {};
    auto run = runProgram(path, core::Seconds(15), {"version"});
    if (run.err) return {};
    return parseVersionOutput(run.out);
}

} // namespace adb
