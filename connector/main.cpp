#include <string>
#include <vector>

#include "core/log.h"
#include "host/startup.h"
#include "platform/signals.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::arguments(argc, argv);
    std::string program = args.empty() ? "korvane-pro-connector" : args.front();
    if (!args.empty()) args.erase(args.begin());
    int status = host::runConnector(program, args);
    core::flushLog();
    platform::exitNow(status);
}
