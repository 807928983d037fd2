#pragma once
// A runner that answers from a table in place of adb, and a helper that calls
// a handler and keeps its reply and console lines.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "adb/runner.h"
#include "core/handler.h"
#include "core/json.h"
#include "support/capture_stdout.h"

namespace testing_support {

struct Call {
    long long limit;
    std::vector<std::string> args;
};

// Answers each argument vector from a table; records every call.
struct ScriptedAdb {
    std::map<std::vector<std::string>, adb::RunResult> answers;
    std::vector<Call> calls;
    std::mutex lock;
    adb::AdbRunner runner() {
        return [this](core::Seconds limit, const std::vector<std::string>& args) {
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back({limit.count(), args});
            auto it = answers.find(args);
            return it == answers.end() ? adb::RunResult{} : it->second;
        };
    }
};

inline adb::RunResult failed(std::string out, std::string err = "exit status 1") {
    return {std::move(out), core::makeError(std::move(err))};
}

struct Replied {
    int status;
    std::string json;
    std::string console;
};

inline Replied call(const core::apiFunc& f, const std::string& body) {
    CaptureStdout console;
    auto reply = f(core::Request{}, core::Body::parse(body));
    return {reply.status, core::encodeJson(reply.value), console.text()};
}

} // namespace testing_support
