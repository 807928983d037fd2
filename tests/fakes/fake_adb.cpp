// A stand-in for adb, driven by a scenario file, for tests that need exact
// outputs. FAKE_ADB_SCENARIO names a JSON file:
//   {"rules": [{"args": ["devices", "-l"], "prefix": false,
//               "steps": [{"out": "..."}, {"err": "..."}, {"sleep": 1.5},
//                         {"spawn": "sleep 5 &"}, {"stdin": true}],
//               "exit": 0}]}
// The first rule whose args equal the argument vector (or start it, with
// "prefix") is played. Without a matching rule "version" prints a 1.0.41
// version text and everything else exits 0 silently. FAKE_ADB_RECORD names a
// file to which every run appends its argument vector as one JSON line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

void put(FILE* f, const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

bool matches(const json& rule, const std::vector<std::string>& args) {
    if (!rule.contains("args")) return true;
    std::vector<std::string> want = rule["args"].get<std::vector<std::string>>();
    bool prefix = rule.value("prefix", false);
    if (prefix ? want.size() > args.size() : want.size() != args.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != args[i]) return false;
    return true;
}

int play(const json& rule) {
    for (const auto& step : rule.value("steps", json::array())) {
        if (step.contains("out")) put(stdout, step["out"].get<std::string>());
        if (step.contains("err")) put(stderr, step["err"].get<std::string>());
        if (step.contains("sleep"))
            std::this_thread::sleep_for(std::chrono::duration<double>(step["sleep"].get<double>()));
        if (step.contains("spawn")) std::system(step["spawn"].get<std::string>().c_str());
        if (step.contains("stdin")) {
            std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            put(stdout, "stdin:" + std::to_string(all.size()) + "\n");
        }
    }
    return rule.value("exit", 0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const char* record = std::getenv("FAKE_ADB_RECORD")) {
        std::ofstream(record, std::ios::app) << json(args).dump() + "\n" << std::flush;
    }
    json scenario = json::object();
    if (const char* path = std::getenv("FAKE_ADB_SCENARIO")) {
        std::ifstream in(path);
        if (in) scenario = json::parse(in, nullptr, false);
        if (scenario.is_discarded()) scenario = json::object();
    }
    for (const auto& rule : scenario.value("rules", json::array()))
        if (matches(rule, args)) return play(rule);
    if (args.size() == 1 && args[0] == "version") {
        put(stdout, "Android Debug Bridge version 1.0.41\nVersion 35.0.2-fake\nInstalled as fake\n");
    }
    return 0;
}
