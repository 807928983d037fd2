#pragma once
// The command line: each flag after one or two dashes, its value after "="
// or as the next argument; a boolean is set by its name alone and takes a
// value only after "=". Reading stops at "--" or at the first argument that
// is not a flag; "-h" and "-help" ask for the usage text, "-version" for the
// version. The port must be one from 1 to 65535 and the origin an origin.
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Options {
    long long port = 8766;
    std::string adb;
    std::string origin;  // checked and in the form browsers send; empty when none
    bool noBrowser = false;
    bool version = false;
    // What follows the first argument that is not a flag (itself included),
    // or what follows "--": read by nothing, but named on the console.
    std::vector<std::string> ignored;
};

struct FlagOutcome {
    Options options;
    std::optional<int> exitStatus;  // set when the program must end now (help, version: 0; error: 2)
    std::string message;            // for the error stream: the error and the usage text
    std::string output;             // for standard output: the version line
};

FlagOutcome parseFlags(const std::string& program, const std::vector<std::string>& args);

std::string usageText(const std::string& program);

// The -origin value as browsers write an Origin header: the scheme http or
// https and the host in lower case, the port unless it is the scheme's
// default. Every "/" at the end is dropped first. Nothing when the value is
// no origin: a path, a query, a user part, "null", no host.
std::optional<std::string> originFromFlag(const std::string& value);

} // namespace host
