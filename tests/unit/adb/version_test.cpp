#include <gtest/gtest.h>

#include "adb/provision.h"
#include "adb/version.h"
#include "support/fake_adb.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace testing_support;

TEST(VersionOutput, RevisionAndRelease) {
    using W = adb::Unusable;
    struct Case { std::string out, version; bool usable; W why; bool before30; const char* note; } cases[] = {
        {"Android Debug Bridge version 1.0.41\nVersion 35.0.2\n", "35.0.2", true, W::None, false, "current Platform-Tools"},
        {"Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /usr/bin/adb\n", "29.0.6-debian", true,
         W::None, true, "Debian: no pair, no mdns"},
        {"Android Debug Bridge version 1.0.41\nVersion 30.0.0\n", "30.0.0", true, W::None, false, "the first with pair"},
        {"Android Debug Bridge version 1.0.41\nVersion 36.0.0-13206524\n", "36.0.0-13206524", true, W::None, false, "build number"},
        {"Android Debug Bridge version 1.0.40\nVersion 4986621\n", "4986621", false, W::TooOld, false, "1.0.40 is too old"},
        {"Android Debug Bridge version 1.0.41\n", "1.0.41", true, W::None, false, "no release line: nothing known"},
        {"Android Debug Bridge version 1.0.100\n", "1.0.100", true, W::None, false, "three-digit revision"},
        {"Android Debug Bridge version 1.0.39\nRevision 3db08f2c6889-android\n", "1.0.39", false, W::TooOld, false,
         "old Revision line"},
        {"Version 35.0.2\n", "", false, W::NoVersion, false, "no adb version line"},
        {"", "", false, W::NoVersion, false, "nothing"},
    };
    for (const auto& c : cases) {
        auto u = adb::parseVersionOutput(c.out);
        EXPECT_EQ(u.version, c.version) << c.note;
        EXPECT_EQ(u.usable, c.usable) << c.note;
        EXPECT_EQ(u.why, c.why) << c.note;
        EXPECT_EQ(u.beforeRelease30, c.before30) << c.note;
    }
}

TEST(VersionOutput, ReleasesBefore30) {
    struct Case { const char* release; bool before; } cases[] = {
        {"29.0.6-debian", true}, {"28.0.2", true}, {"1.0.41", true}, {"30.0.0", false}, {"35.0.2-android-tools", false},
        {"100.0.1", false}, {"4986621", false}, {"29", false}, {"", false}, {"99999.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(adb::releaseBefore30(c.release), c.before) << c.release;
}

TEST(AdbUsable, CandidatesThatAreNotAdb) {
    TempDir dir;
    writeText(dir.path / "not-executable", "x");
    writeText(dir.path / "fails", "#!/bin/sh\necho 'Android Debug Bridge version 1.0.41'\nexit 3\n");
    std::filesystem::permissions(dir.path / "fails", std::filesystem::perms::owner_all);
    using W = adb::Unusable;
    struct Case { std::string path; W why; const char* note; } cases[] = {
        {"", W::Empty, "empty path"},
        {dir.str(), W::Folder, "a folder"},
        {dir.str("missing"), W::NotFound, "no such file"},
        {dir.str("not-executable"), W::DoesNotRun, "cannot be started"},
        {dir.str("fails"), W::DoesNotRun, "exits with status 3"},
    };
    for (const auto& c : cases) {
        auto u = adb::adbUsable(c.path);
        EXPECT_FALSE(u.usable) << c.note;
        EXPECT_EQ(u.version, "") << c.note;
        EXPECT_EQ(u.why, c.why) << c.note;
    }
    EXPECT_EQ(adb::adbUsable(dir.str("fails")).runError, "exit status 3");
}

TEST(AdbUsable, TheFakeAdbIsUsable) {
    FakeAdb fake;
    ScopedEnv scenario{"FAKE_ADB_SCENARIO", fake.scenarioPath().c_str()};
    auto u = adb::adbUsable(FAKE_ADB_PATH);
    EXPECT_TRUE(u.usable);
    EXPECT_EQ(u.version, "35.0.2-fake");
}

TEST(FlagPathSkipped, NamesThePathAndTheReasonInBothLanguages) {
    using W = adb::Unusable;
    auto probe = [](W why, std::string version = "", std::string runError = "") {
        adb::Usable u;
        u.why = why;
        u.version = std::move(version);
        u.runError = std::move(runError);
        return u;
    };
    struct Case { adb::Usable probe; std::string pl, en; } cases[] = {
        {probe(W::NotFound), "nie ma takiego pliku", "no such file"},
        {probe(W::Folder), "to jest folder", "it is a folder"},
        {probe(W::DoesNotRun, "", "exit status 3"), "nie daje się uruchomić (exit status 3)", "it does not run (exit status 3)"},
        {probe(W::NoVersion), "nie podaje wersji adb", "it prints no adb version"},
        {probe(W::TooOld, "4986621"), "za stare (4986621, potrzebne 1.0.41 lub nowsze)", "too old (4986621, 1.0.41 or later needed)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adb::flagPathSkippedLine("C:\\Tools\\adb.exe", c.probe),
                  "Pomijam -adb \"C:\\Tools\\adb.exe\": " + c.pl + "; szukam dalej. / Skipping -adb \"C:\\Tools\\adb.exe\": " +
                      c.en + "; looking elsewhere.");
}
