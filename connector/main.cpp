#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/sys.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = sys::arguments(argc, argv);
    std::string program = args.empty() ? "korvane-pro-connector" : args.front();
    if (!args.empty()) args.erase(args.begin());
    sys::exitNow(host::runConnector(program, args));
}
