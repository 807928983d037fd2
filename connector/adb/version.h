#pragma once
// Probing an adb candidate: does it run, and is it 1.0.41 or later?
#include <string>

#include <boost/regex.hpp>

namespace adb {

const boost::regex& adbVersionPattern();  // "Android Debug Bridge version 1\.0\.(\d+)"
const boost::regex& adbReleasePattern();  // "Version ([0-9][0-9.\-a-z]*)"

struct Usable {
    std::string version;  // empty when the output held no adb version line
    bool usable = false;
};

// Reads the output of "adb version".
Usable parseVersionOutput(const std::string& out);

// Runs `path version` (15 s) and reads its output; writes no message.
Usable adbUsable(const std::string& path);

} // namespace adb
