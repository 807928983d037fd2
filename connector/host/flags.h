#pragma once
// The command line, read the way Go's flag package reads it: one or two
// dashes, -name=value or -name value, a boolean only with "=", reading stops
// at the first argument that is not a flag.
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Options {
    long long port = 8766;
    std::string adb;
    std::string origin;
    bool noBrowser = false;
};

struct FlagOutcome {
    Options options;
    std::optional<int> exitStatus;  // set when the program must end now (help: 0, error: 2)
    std::string message;            // for the error stream: the error and the usage text
};

FlagOutcome parseFlags(const std::string& program, const std::vector<std::string>& args);

std::string usageText(const std::string& program);

} // namespace host
