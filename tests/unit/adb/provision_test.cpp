/*
 * Checks where adb is looked for, which one is chosen and when a download replaces it. Shell
 * scripts that print a version text play the part of adb, and a log of their runs shows which were
 * probed and in what order. Tests place such scripts in a scratch folder and point environment
 * variables at them, then compare the candidate list or the chosen adb. Cases that may download
 * are served by a local HTTP server.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "adb/provision.h"
#include "adb/runner.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"
#include "support/capture_stdout.h"
#include "support/http_server.h"
#include "support/zip_builder.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A clean environment: only what a test sets locates adb.
struct ProvisionTest : ::testing::Test {
    TempDir root;
    // These members clear the variables before a test body runs and restore them after it.
    // Variables set inside a test are undone first, in reverse order, so nesting them works.
    ScopedEnv home{"HOME", nullptr}, local{"LOCALAPPDATA", nullptr}, androidHome{"ANDROID_HOME", nullptr},
        sdkRoot{"ANDROID_SDK_ROOT", nullptr}, path{"PATH", nullptr};

    // A script that logs each probe to probes.log and prints the given version text.
    std::string script(const std::string& where, const std::string& versionText) {
        fs::path p = root.path / where;
        fs::create_directories(p.parent_path());
        // The version text becomes a printf format inside single quotes, so callers write \\n for
        // a line break and must avoid quotes and percent signs. The script needs only the shell's
        // own commands and so runs with PATH unset.
        writeText(p, "#!/bin/sh\necho \"$0\" >> " + root.str("probes.log") + "\nprintf '" + versionText + "'\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // The candidate beside the running program, which here is the test binary. The path is
    // normalized so that it compares equal as text.
    std::string exeDirCandidate() {
        return (fs::path(*platform::executablePath()).parent_path() / "platform-tools" / "adb").lexically_normal().string();
    }
};

TEST_F(ProvisionTest, DataDirFallbacks) {
    EXPECT_EQ(adb::dataDir(), ".korvane-pro") << "no LOCALAPPDATA and no home folder";
    // The trailing slash must not be doubled in the result.
    ScopedEnv h{"HOME", "/home/łukasz/"};
    EXPECT_EQ(adb::dataDir(), "/home/łukasz/.korvane-pro");
    // A LOCALAPPDATA with a value wins over HOME, also on this platform, and uses another folder
    // name.
    ScopedEnv l{"LOCALAPPDATA", "/x/AppData/Local"};
    EXPECT_EQ(adb::dataDir(), "/x/AppData/Local/KorvanePro");
    ScopedEnv empty{"LOCALAPPDATA", ""};
    EXPECT_EQ(adb::dataDir(), "/home/łukasz/.korvane-pro") << "an empty LOCALAPPDATA counts as unset";
}

TEST_F(ProvisionTest, CandidatesInOrderWithDuplicatesKept) {
    // The version text can be empty because listing candidates is all this test does with the
    // script.
    std::string onPath = script("bin/adb", "");
    // Only the last of these entries adds a candidate: the first is relative and the second holds
    // no adb. The other places are listed whether or not a file exists there.
    ScopedEnv p{"PATH", ("relative:" + root.str("nothing-here") + ":" + root.str("bin")).c_str()};
    ScopedEnv h{"HOME", root.str("home").c_str()};
    // The trailing slash in the second value is normalized away, so both variables give the same
    // path, and it is expected twice.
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
    // An empty entry, "." and a relative name are three ways for PATH to lead to the working
    // folder or below it.
    ScopedEnv p{"PATH", ":.:cwd"};
    auto c = adb::adbCandidates("");
    // The working folder belongs to the whole process, so it is put back before the checks.
    fs::current_path(saved);
    for (const auto& cand : c) EXPECT_EQ(cand.find("cwd/adb"), std::string::npos) << cand;

    // The same folder named absolutely is searched: the lookup itself works.
    ScopedEnv absolute{"PATH", root.str("cwd").c_str()};
    auto found = adb::adbCandidates("");
    EXPECT_NE(std::find(found.begin(), found.end(), root.str("cwd/adb")), found.end());
}

TEST_F(ProvisionTest, FirstUsableCandidateWinsAndOnlyTheFlagPathGetsALineWhenPassedOver) {
    // Version 1.0.40 is turned down and 1.0.41 accepted. ANDROID_HOME is tried before
    // ANDROID_SDK_ROOT, so the old one is probed first.
    std::string old = script("old/platform-tools/adb", "Android Debug Bridge version 1.0.40\\n");
    std::string good = script("good/platform-tools/adb", "Android Debug Bridge version 1.0.41\\nVersion 35.0.2\\n");
    ScopedEnv a{"ANDROID_HOME", root.str("old").c_str()};
    ScopedEnv s{"ANDROID_SDK_ROOT", root.str("good").c_str()};
    CaptureStdout console;
    auto st = adb::findOrDownloadAdb(root.str());  // the flag names a folder
    std::string printed = console.text();
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(st->path, good);
    // The version is taken from the second line, not from the bridge version in the first.
    EXPECT_EQ(st->version, "35.0.2");
    // One line for the folder the user named; none for the old adb found by itself.
    ASSERT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    // The text starts at the closing bracket, so what precedes it in the line is not compared.
    EXPECT_NE(printed.find("] Pomijam -adb \"" + root.str() + "\": to jest folder; szukam dalej. / Skipping -adb \"" +
                           root.str() + "\": it is a folder; looking elsewhere.\n"),
              std::string::npos) << printed;
    // The folder given as the flag is absent from the log: it was passed over without being run.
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
    // Without a separate "Version" line the bridge version is reported instead.
    EXPECT_EQ(st->version, "1.0.41");
    EXPECT_EQ(readText(root.path / "probes.log"), old + "\n" + old + "\n" + good + "\n");
}

// An adb older than Platform-Tools 30 cannot pair: it is used only when nothing
// newer is found, and current Platform-Tools are downloaded first.
TEST_F(ProvisionTest, AnAdbThatCannotPairIsUsedOnlyWhenNothingNewerIsFoundOrDownloaded) {
    // Both texts carry the same bridge version 1.0.41, so only the second line can tell release 29
    // from 36.
    const std::string oldText = "Android Debug Bridge version 1.0.41\\nVersion 29.0.6-debian\\n";
    const std::string newScript = "#!/bin/sh\nprintf 'Android Debug Bridge version 1.0.41\\nVersion 36.0.0-1\\n'\n";
    // The packed adb is a working script, since the downloaded file has to answer a version probe
    // too. The other two files are there because an archive with too few of the expected names is
    // refused.
    const std::string archive = buildZip({{"platform-tools/adb", newScript},
                                          {"platform-tools/NOTICE.txt", "notice"},
                                          {"platform-tools/source.properties", "Pkg.Revision=36.0.0\n"}});
    // One row of the table: where the old and new adb are, how the server answers, and the
    // outcome. `wantRequests` of 0 proves that no download was tried, and the line lists hold
    // pieces of text to be present in or absent from the console output.
    struct Case {
        std::string name;
        bool oldAsFlag;          // the old adb is the -adb path, else it is on PATH
        bool newInDataFolder;    // a current adb was downloaded before
        int serverStatus;
        std::string wantVersion;
        int wantRequests;
        std::vector<std::string> wantLines, unwantedLines;
    } cases[] = {
        {"old on PATH: downloaded", false, false, 200, "36.0.0-1", 1,
         {"nie umie parować ani szukać mDNS – pobieram aktualne Android SDK Platform-Tools",
          "Downloading Android SDK Platform-Tools from Google", "Zapisano w "},
         {"Używam"}},
        {"old on PATH, download fails: the old one, said", false, false, 404, "29.0.6-debian", 1,
         {"pobieram aktualne", "BŁĄD / ERROR: pobieranie ADB nie powiodło się: ", "Używam "},
         {"Zapisano"}},
        {"old as -adb: the user's choice", true, false, 200, "29.0.6-debian", 0, {}, {"pobieram"}},
        {"old on PATH, current one in the data folder", false, true, 200, "36.0.0-1", 0, {}, {"pobieram"}},
    };
    for (const auto& c : cases) {
        // Each case gets a new home folder, so an adb downloaded in one case cannot be found by
        // the next.
        TempDir dir;
        // The index of the case, from its position in the array, keeps the scripts apart:
        // old-0/adb, old-1/adb and so on.
        std::string old = script("old-" + std::to_string(&c - cases) + "/adb", oldText);
        ScopedEnv h{"HOME", dir.str("home").c_str()};
        ScopedEnv p{"PATH", fs::path(old).parent_path().c_str()};
        fs::path tools = dir.path / "home" / ".korvane-pro" / "platform-tools";
        if (c.newInDataFolder) {
            fs::create_directories(tools);
            writeText(tools / "adb", newScript);
            fs::permissions(tools / "adb", fs::perms::owner_all);
        }
        // The archive is sent with the 404 as well, so the status alone must make that download
        // fail.
        HttpServer server({c.serverStatus, archive});
        CaptureStdout console;
        auto st = adb::findOrDownloadAdb(c.oldAsFlag ? old : "", server.url("/platform-tools-latest-linux.zip"));
        std::string printed = console.text();
        ASSERT_TRUE(st) << c.name << ": " << st.error().message;
        EXPECT_EQ(st->version, c.wantVersion) << c.name << "\n" << printed;
        // A downloaded adb and one placed there beforehand share the same path, so the version
        // decides which of the two paths is expected.
        EXPECT_EQ(st->path, c.wantVersion == "36.0.0-1" ? (tools / "adb").string() : old) << c.name;
        EXPECT_EQ(st->beforeRelease30, c.wantVersion != "36.0.0-1") << c.name;
        EXPECT_EQ(server.requests(), c.wantRequests) << c.name;
        for (const auto& line : c.wantLines) EXPECT_NE(printed.find(line), std::string::npos) << c.name << ": " << line << "\n" << printed;
        for (const auto& line : c.unwantedLines) EXPECT_EQ(printed.find(line), std::string::npos) << c.name << ": " << line << "\n" << printed;
    }
}

} // namespace
