/*
 * Stores the rules as a JSON object in the scenario file and reads the record back, one JSON array
 * of arguments per line.
 */
#include "support/fake_adb.h"

#include <fstream>

namespace testing_support {

void FakeAdb::setRules(const nlohmann::json& rules) const {
    writeText(scenarioPath(), nlohmann::json{{"rules", rules}}.dump());
}

std::vector<std::vector<std::string>> FakeAdb::calls() const {
    std::vector<std::vector<std::string>> out;
    // A record that does not exist yet reads as no lines, so the result is an empty list.
    std::ifstream in(recordPath());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
    return out;
}

std::vector<std::pair<std::string, std::string>> FakeAdb::env() const {
    return {{"FAKE_ADB_SCENARIO", scenarioPath()}, {"FAKE_ADB_RECORD", recordPath()}};
}

nlohmann::json rule(std::vector<std::string> args, std::string out, int exitCode) {
    return {{"args", args}, {"steps", nlohmann::json::array({{{"out", out}}})}, {"exit", exitCode}};
}

} // namespace testing_support
