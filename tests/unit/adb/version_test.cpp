#include <gtest/gtest.h>

#include "adb/version.h"
#include "support/fake_adb.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace testing_support;

TEST(VersionOutput, RevisionAndRelease) {
    struct Case { std::string out, version; bool usable; const char* why; } cases[] = {
        {"Android Debug Bridge version 1.0.41\nVersion 35.0.2\n", "35.0.2", true, "current Platform-Tools"},
        {"Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /usr/bin/adb\n", "29.0.6-debian", true, "Debian"},
        {"Android Debug Bridge version 1.0.41\nVersion 36.0.0-13206524\n", "36.0.0-13206524", true, "build number"},
        {"Android Debug Bridge version 1.0.40\nVersion 4986621\n", "4986621", false, "1.0.40 is too old"},
        {"Android Debug Bridge version 1.0.41\n", "1.0.41", true, "no release line"},
        {"Android Debug Bridge version 1.0.100\n", "1.0.100", true, "three-digit revision"},
        {"Android Debug Bridge version 1.0.39\nRevision 3db08f2c6889-android\n", "1.0.39", false, "old Revision line"},
        {"Version 35.0.2\n", "", false, "no adb version line"},
        {"", "", false, "nothing"},
    };
    for (const auto& c : cases) {
        auto u = adb::parseVersionOutput(c.out);
        EXPECT_EQ(u.version, c.version) << c.why;
        EXPECT_EQ(u.usable, c.usable) << c.why;
    }
}

TEST(AdbUsable, CandidatesThatAreNotAdb) {
    TempDir dir;
    writeText(dir.path / "not-executable", "x");
    writeText(dir.path / "fails", "#!/bin/sh\necho 'Android Debug Bridge version 1.0.41'\nexit 3\n");
    std::filesystem::permissions(dir.path / "fails", std::filesystem::perms::owner_all);
    struct Case { std::string path; const char* why; } cases[] = {
        {"", "empty path"},
        {dir.str(), "a folder"},
        {dir.str("missing"), "no such file"},
        {dir.str("not-executable"), "cannot be started"},
        {dir.str("fails"), "exits with status 3"},
    };
    for (const auto& c : cases) {
        auto u = adb::adbUsable(c.path);
        EXPECT_FALSE(u.usable) << c.why;
        EXPECT_EQ(u.version, "") << c.why;
    }
}

TEST(AdbUsable, TheFakeAdbIsUsable) {
    FakeAdb fake;
    ScopedEnv scenario{"FAKE_ADB_SCENARIO", fake.scenarioPath().c_str()};
    auto u = adb::adbUsable(FAKE_ADB_PATH);
    EXPECT_TRUE(u.usable);
    EXPECT_EQ(u.version, "35.0.2-fake");
}
