#pragma once
// The command line: each flag after one or two dashes, its value after "="
// or as the next argument; a boolean is set by its name alone and takes a
// value only after "=". Reading stops at "--" or at the first argument that
// is not a flag; "-h" and "-help" ask for the usage text.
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
