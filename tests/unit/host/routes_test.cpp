#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "host/routes.h"

// The API reference has one section per route, headed "### `METHODS /path` — what".
TEST(Routes, TheApiReferenceHasASectionForEveryRouteAndNoOther) {
    std::ifstream in(API_DOC_PATH);
    ASSERT_TRUE(in) << API_DOC_PATH;
    std::set<std::string> documented;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("### `")) continue;
        size_t path = line.find(" /");
        size_t end = line.find('`', 5);
        ASSERT_NE(path, std::string::npos) << line;
        ASSERT_LT(path, end) << line;
        documented.insert(line.substr(path + 1, end - path - 1));
    }
    adb::AdbRunner adb = [](core::Seconds, const std::vector<std::string>&) { return adb::RunResult{}; };
    std::set<std::string> routes;
    for (const auto& r : host::routeTable({}, adb, {"35.0.2", true, true}).routes)
        if (!r.below) routes.insert(r.path);
    EXPECT_EQ(documented, routes);
    EXPECT_EQ(routes.size(), 16u);
}
