#pragma once
// Probing an adb candidate: does it run, and is it 1.0.41 or later?
#include <string>

#include <boost/regex.hpp>

namespace adb {

const boost::regex& adbVersionPattern();  // "Android Debug Bridge version 1\.0\.(\d+)"
const boost::regex& adbReleasePattern();  // "Version ([0-9][0-9.\-a-z]*)"

// Why a candidate is not usable; start-up tells the user when it was the -adb path.
enum class Unusable { None, Empty, NotFound, Folder, DoesNotRun, NoVersion, TooOld };

struct Usable {
    std::string version;  // empty when the output held no adb version line
    bool usable = false;
    Unusable why = Unusable::None;
    std::string runError;         // with DoesNotRun: how the run failed
    bool beforeRelease30 = false; // a release line below 30.0.0: no pair, no mdns
};

// Reads the output of "adb version".
Usable parseVersionOutput(const std::string& out);

// Is the release text (the "Version" line, e.g. 29.0.6-debian) below 30.0.0?
// False when it does not start like a release ("4986621", "1.0.41").
bool releaseBefore30(const std::string& release);

// Runs `path version` (15 s) and reads its output; writes no message.
Usable adbUsable(const std::string& path);

} // namespace adb
