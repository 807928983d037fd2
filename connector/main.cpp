#include <string>
#include <vector>

#include "host/startup.h"
#include "platform/sys.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    sys::exitNow(host::runConnector(argc > 0 ? argv[0] : "korvane-pro-connector", args));
}
