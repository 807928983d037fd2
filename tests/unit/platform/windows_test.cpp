// The Windows side of the platform layer, run under Wine: paths with Polish
// letters, the command lookup, batch files, exit codes and interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <windows.h>
#include <wincrypt.h>

#include "adb/download.h"
#include "adb/provision.h"
#include "adb/runner.h"
#include "adb/version.h"
#include "core/text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/system.h"
#include "support/fake_adb.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/zip_builder.h"

using namespace testing_support;
using nlohmann::json;

namespace {

std::string copyFakeAdb(const TempDir& dir, const std::string& leaf) {
    fs::path to = fromUtf8(dir.str(leaf));
    fs::create_directories(to.parent_path());
    fs::copy_file(fromUtf8(FAKE_ADB_PATH), to, fs::copy_options::overwrite_existing);
    return utf8(to);
}

TEST(WindowsPaths, PolishUserFolder) {
    TempDir root;
    std::string local = root.str("Users\\Łukasz Żółć\\AppData\\Local");
    ScopedEnv env{"LOCALAPPDATA", local.c_str()};
    EXPECT_EQ(adb::dataDir(), local + "\\KorvanePro");

    std::string dir = adb::dataDir() + "\\platform-tools";
    ASSERT_TRUE(platform::makeDirs(dir));
    EXPECT_TRUE(platform::statPath(dir).isDir);
    auto f = platform::createTruncate(dir + "\\adb.exe.tmp");
    ASSERT_TRUE(f) << f.error().message;
    ASSERT_TRUE(platform::writeAll(*f, "x"));
    f->close();
    ASSERT_TRUE(platform::renameReplace(dir + "\\adb.exe.tmp", dir + "\\NOTICE.txt"));
    EXPECT_TRUE(platform::statPath(dir + "\\NOTICE.txt").exists);
    EXPECT_FALSE(platform::statPath(dir + "\\adb.exe.tmp").exists);

    // A real adb stand-in in that folder runs and is found as the data folder's adb.
    std::string adbExe = copyFakeAdb(root, "Users\\Łukasz Żółć\\AppData\\Local\\KorvanePro\\platform-tools\\adb.exe");
    auto usable = adb::adbUsable(adbExe);
    EXPECT_TRUE(usable.usable);
    auto candidates = adb::adbCandidates("");
    EXPECT_EQ(candidates.back(), adbExe);
}

// The download installs into the data folder of a user whose name holds
// Polish letters; the archive comes from a local server.
TEST(WindowsPaths, DownloadInstallsIntoAPolishDataFolder) {
    TempDir root;
    std::string local = root.str("Użytkownicy\\Łukasz Żółć\\AppData\\Local");
    ScopedEnv env{"LOCALAPPDATA", local.c_str()};
    std::string adbBytes = readText(fromUtf8(FAKE_ADB_PATH));
    HttpServer server({200, buildZip({{"platform-tools/adb.exe", adbBytes},
                                      {"platform-tools/AdbWinApi.dll", "dll"},
                                      {"platform-tools/NOTICE.txt", "notice"},
                                      {"platform-tools/fastboot.exe", "not installed"}})});
    auto st = adb::downloadTools(adb::dataDir(), server.url("/platform-tools-latest-windows.zip"));
    ASSERT_TRUE(st) << st.error().message;
    std::string tools = local + "\\KorvanePro\\platform-tools";
    EXPECT_TRUE(adb::adbUsable(tools + "\\adb.exe").usable);
    EXPECT_TRUE(platform::statPath(tools + "\\NOTICE.txt").exists);
    EXPECT_FALSE(platform::statPath(tools + "\\fastboot.exe").exists);
}

TEST(WindowsPaths, BatchFilesAreNeverRun) {
    TempDir root;
    for (const char* name : {"adb.bat", "ADB.CMD", "adb.Bat."}) {
        std::string path = root.str(name);
        writeText(fromUtf8(path), "@echo Android Debug Bridge version 1.0.41\r\n");
        auto r = adb::runProgram(path, core::Seconds(5), {"version"});
        EXPECT_TRUE(r.err) << name;
        EXPECT_FALSE(adb::adbUsable(path).usable) << name;
    }
}

TEST(WindowsPaths, LookPathTakesOnlyProgramsFromAbsoluteEntries) {
    TempDir root;
    std::string both = root.str("both"), batOnly = root.str("bat-only");
    fs::create_directories(fromUtf8(both));
    fs::create_directories(fromUtf8(batOnly));
    writeText(fromUtf8(both + "\\adb.bat"), "");
    writeText(fromUtf8(both + "\\adb.exe"), "");
    writeText(fromUtf8(batOnly + "\\adb.cmd"), "");
    ScopedEnv ext{"PATHEXT", ".BAT;.CMD;.EXE"};
    {
        ScopedEnv path{"PATH", (batOnly + ";\"" + both + "\"").c_str()};
        auto found = platform::lookPath("adb");
        ASSERT_TRUE(found);
        EXPECT_EQ(core::asciiLower(*found), core::asciiLower(both + "\\adb.exe"));
    }
    {
        ScopedEnv path{"PATH", batOnly.c_str()};
        EXPECT_FALSE(platform::lookPath("adb")) << "only a batch file there";
    }
    {
        // The working folder holds an adb.exe; a relative entry must not reach
        // it, and the lookup goes on to the absolute entry after them.
        fs::path saved = fs::current_path();
        fs::current_path(fromUtf8(both));
        std::optional<std::string> relativeOnly, thenAbsolute;
        {
            ScopedEnv path{"PATH", ".;both;;"};
            relativeOnly = platform::lookPath("adb");
        }
        {
            ScopedEnv path{"PATH", (".;both;;" + both).c_str()};
            thenAbsolute = platform::lookPath("adb");
        }
        fs::current_path(saved);
        EXPECT_FALSE(relativeOnly) << relativeOnly.value_or("");
        ASSERT_TRUE(thenAbsolute) << "the same adb.exe through an absolute entry";
        EXPECT_EQ(core::asciiLower(*thenAbsolute), core::asciiLower(both + "\\adb.exe"));
    }
}

TEST(WindowsProcesses, ExitCodesAreUnsigned32Bit) {
    FakeAdb fake;
    ScopedEnv scenario{"FAKE_ADB_SCENARIO", fake.scenarioPath().c_str()};
    fake.setRules(json::array({rule({"crash"}, "", int(0xC0000005u))}));
    auto r = adb::runProgram(FAKE_ADB_PATH, core::Seconds(15), {"crash"});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "exit status 0xc0000005");
}

TEST(WindowsProcesses, AnAdbPlantedInTheWorkingFolderIsNotFound) {
    TempDir root;
    copyFakeAdb(root, "adb.exe");
    const std::string planted = utf8(root.path / "adb.exe");
    const auto listed = [&](const std::vector<std::string>& candidates) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const std::string& c) { return core::asciiLower(c) == core::asciiLower(planted); });
    };
    fs::path saved = fs::current_path();
    fs::current_path(root.path);
    ScopedEnv local{"LOCALAPPDATA", root.str("nowhere").c_str()};
    std::vector<std::string> withoutPath, withItsFolder;
    {
        ScopedEnv path{"PATH", nullptr};
        withoutPath = adb::adbCandidates("");
    }
    {
        ScopedEnv path{"PATH", utf8(root.path).c_str()};
        withItsFolder = adb::adbCandidates("");
    }
    fs::current_path(saved);
    EXPECT_FALSE(listed(withoutPath));
    EXPECT_TRUE(listed(withItsFolder)) << "the same adb.exe with its folder on PATH";
}

// In a process of its own: CRYPT32.dll (which loads user32 and gdi32) is
// delay-loaded, absent until one of its functions is first called.
void crypt32OnFirstUse() {
    if (::GetModuleHandleW(L"crypt32.dll")) {
        std::fprintf(stderr, "crypt32 loaded at start\n");
        std::_Exit(1);
    }
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!store) std::_Exit(2);
    ::CertCloseStore(store, 0);
    std::_Exit(::GetModuleHandleW(L"crypt32.dll") ? 0 : 3);
}

TEST(WindowsSystemDeathTest, Crypt32IsLoadedOnFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crypt32OnFirstUse(), ::testing::ExitedWithCode(0), "");
}

TEST(WindowsSystem, InterfacesRandomAndConsole) {
    auto list = platform::interfaces();
    ASSERT_TRUE(list);
    EXPECT_TRUE(std::any_of(list->begin(), list->end(), [](const platform::Interface& i) { return i.loopback; }));
    auto a = platform::randomBytes(16), b = platform::randomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    EXPECT_NE(*a, *b);
    auto self = platform::executablePath();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->ends_with(".exe")) << *self;
    platform::consoleSetup(std::string("title\0with NUL", 14));  // leaves the title alone, no crash
    EXPECT_EQ(platform::localTimeOfDay().size(), 8u);
}

} // namespace
