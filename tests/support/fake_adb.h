#pragma once
// The fake adb: its scenario and the record of its calls.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace testing_support {

// A scenario for the fake adb and the record of its calls, in a scratch folder.
struct FakeAdb {
    TempDir dir;
    std::string scenarioPath() const { return dir.str("scenario.json"); }
    std::string recordPath() const { return dir.str("record.jsonl"); }
    void setRules(const nlohmann::json& rules) const;  // the "rules" array
    std::vector<std::vector<std::string>> calls() const;
    // FAKE_ADB_SCENARIO and FAKE_ADB_RECORD pointing here.
    std::vector<std::pair<std::string, std::string>> env() const;
};

// A rule that plays the given stdout text and exit status for an argument vector.
nlohmann::json rule(std::vector<std::string> args, std::string out, int exitCode = 0);

} // namespace testing_support
