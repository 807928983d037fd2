#include <gtest/gtest.h>

#include <algorithm>

#include "adb/provision.h"
#include "adb/runner.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"
#include "support/capture_stdout.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A clean environment: only what a test sets locates adb.
struct ProvisionTest : ::testing::Test {
    TempDir root;
    ScopedEnv home{"HOME", nullptr}, local{"LOCALAPPDATA", nullptr}, androidHome{"ANDROID_HOME", nullptr},
        sdkRoot{"ANDROID_SDK_ROOT", nullptr}, path{"PATH", nullptr};

    // A script that logs each probe to probes.log and prints the given version text.
    std::string script(const std::string& where, const std::string& versionText) {
        fs::path p = root.path / where;
        fs::create_directories(p.parent_path());
        writeText(p, "#!/bin/sh\necho \"$0\" >> " + root.str("probes.log") + "\nprintf '" + versionText + "'\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::string exeDirCandidate() {
        return (fs::path(*sys::executablePath()).parent_path() / "platform-tools" / "adb").lexically_normal().string();
    }
};

TEST_F(ProvisionTest, DataDirFallbacks) {
    EXPECT_EQ(adb::dataDir(), ".korvane-pro") << "no LOCALAPPDATA and no home folder";
    ScopedEnv h{"HOME", "/home/łukasz/"};
    EXPECT_EQ(adb::dataDir(), "/home/łukasz/.korvane-pro");
    ScopedEnv l{"LOCALAPPDATA", "/x/AppData/Local"};
    EXPECT_EQ(adb::dataDir(), "/x/AppData/Local/KorvanePro");
    ScopedEnv empty{"LOCALAPPDATA", ""};
    EXPECT_EQ(adb::dataDir(), "/home/łukasz/.korvane-pro") << "an empty LOCALAPPDATA counts as unset";
}

TEST_F(ProvisionTest, CandidatesInOrderWithDuplicatesKept) {
    std::string onPath = script("bin/adb", "");
    ScopedEnv p{"PATH", ("relative:" + root.str("nothing-here") + ":" + root.str("bin")).c_str()};
    ScopedEnv h{"HOME", root.str("home").c_str()};
    ScopedEnv a{"ANDROID_HOME", "/sdk"}, s{"ANDROID_SDK_ROOT", "/sdk/"};
    auto c = adb::adbCandidates("/flag/adb");
    std::vector<std::string> want{
        "/flag/adb",
        exeDirCandidate(),
        "/sdk/platform-tools/adb",
        "/sdk/platform-tools/adb",
        root.str("home/Android/Sdk/platform-tools/adb"),
        onPath,
        root.str("home/.korvane-pro/platform-tools/adb"),
    };
    EXPECT_EQ(c, want);
}

TEST_F(ProvisionTest, PathLookupSkipsTheWorkingFolder) {
    script("cwd/adb", "");
    fs::path saved = fs::current_path();
    fs::current_path(root.path / "cwd");
    ScopedEnv p{"PATH", ":.:cwd"};
    auto c = adb::adbCandidates("");
    fs::current_path(saved);
    for (const auto& cand : c) EXPECT_EQ(cand.find("cwd/adb"), std::string::npos) << cand;

    // The same folder named absolutely is searched: the lookup itself works.
    ScopedEnv absolute{"PATH", root.str("cwd").c_str()};
    auto found = adb::adbCandidates("");
    EXPECT_NE(std::find(found.begin(), found.end(), root.str("cwd/adb")), found.end());
}

TEST_F(ProvisionTest, FirstUsableCandidateWinsAndOnlyTheFlagPathGetsALineWhenPassedOver) {
    std::string old = script("old/platform-tools/adb", "Android Debug Bridge version 1.0.40\\n");
    std::string good = script("good/platform-tools/adb", "Android Debug Bridge version 1.0.41\\nVersion 35.0.2\\n");
    ScopedEnv a{"ANDROID_HOME", root.str("old").c_str()};
    ScopedEnv s{"ANDROID_SDK_ROOT", root.str("good").c_str()};
    CaptureStdout console;
    auto st = adb::findOrDownloadAdb(root.str());  // the flag names a folder
    std::string printed = console.text();
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(st->path, good);
    EXPECT_EQ(st->version, "35.0.2");
    // One line for the folder the user named; none for the old adb found by itself.
    ASSERT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("] Pomijam -adb \"" + root.str() + "\": to jest folder; szukam dalej. / Skipping -adb \"" +
                           root.str() + "\": it is a folder; looking elsewhere.\n"),
              std::string::npos) << printed;
    EXPECT_EQ(readText(root.path / "probes.log"), old + "\n" + good + "\n");
}

TEST_F(ProvisionTest, SameUnusablePathIsProbedTwice) {
    std::string old = script("sdk/platform-tools/adb", "Android Debug Bridge version 1.0.40\\n");
    std::string good = script("bin/adb", "Android Debug Bridge version 1.0.41\\n");
    ScopedEnv a{"ANDROID_HOME", root.str("sdk").c_str()};
    ScopedEnv s{"ANDROID_SDK_ROOT", root.str("sdk").c_str()};
    ScopedEnv p{"PATH", root.str("bin").c_str()};
    auto st = adb::findOrDownloadAdb("");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->path, good);
    EXPECT_EQ(st->version, "1.0.41");
    EXPECT_EQ(readText(root.path / "probes.log"), old + "\n" + old + "\n" + good + "\n");
}

} // namespace
