// Download and installation against a local HTTP server with archives built here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/resource.h>

#include "adb/download.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"
#include "support/http_server.h"
#include "support/process.h"
#include "support/zip_builder.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Mixes files to install with ones to leave out. adb sits in a subfolder to show that folders are
// flattened, fastboot is not wanted, and the second NOTICE.txt lies outside platform-tools with
// other text, so that installing it would show.
std::vector<ZipEntry> goodArchive() {
    return {
        {"platform-tools/", ""},
        {"platform-tools/NOTICE.txt", "notice"},
        {"platform-tools/source.properties", "Pkg.Revision=35.0.2\n"},
        {"platform-tools/lib/adb", "#!/bin/sh\necho adb\n"},
        {"platform-tools/fastboot", "fastboot"},
        {"other/NOTICE.txt", "outside"},
        {"platform-tools/lib/", ""},
    };
}

struct DownloadTest : ::testing::Test {
    TempDir root;
    std::string folder() { return root.str("data"); }
    fs::path tools() { return root.path / "data" / "platform-tools"; }
    // Serves one canned response for the length of a single download and returns the download's
    // status. Console output is captured throughout and handed over only when `printed` is given.
    core::Status download(const CannedResponse& response, std::string* printed = nullptr) {
        HttpServer server(response);
        CaptureStdout console;
        auto st = adb::downloadTools(folder(), server.url("/platform-tools-latest-linux.zip"));
        std::string out = console.text();
        if (printed) *printed = out;
        return st;
    }
};

TEST_F(DownloadTest, InstallsTheAdbFilesFlatAndNothingElse) {
    std::string printed;
    auto st = download({200, buildZip(goodArchive())}, &printed);
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(readText(tools() / "NOTICE.txt"), "notice");
    EXPECT_EQ(readText(tools() / "adb"), "#!/bin/sh\necho adb\n");
    // The archive sets no mode for adb, so the installer itself has to make it executable.
    EXPECT_EQ(fs::status(tools() / "adb").permissions() & fs::perms::all, fs::perms(0755));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tools())) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. Sorting by byte puts the capital N before the
    // lower-case names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NOTICE.txt", "adb", "source.properties"}));
    EXPECT_EQ(printed.substr(0, 8), "\r  100% ") << "the first block always prints";
    EXPECT_EQ(printed.back(), '\n');
}

// The data folder is created even though the request fails, but platform-tools is not.
TEST_F(DownloadTest, NotFoundLeavesTheDataFolderWithoutPlatformTools) {
    auto st = download({404, "no"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "HTTP 404");
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(tools()));
}

TEST_F(DownloadTest, NoContentLengthPrintsOnlyTheLineEnd) {
    CannedResponse r{200, buildZip(goodArchive())};
    // Without a length there is no total to work out a percentage from, so just the closing line
    // end is left.
    r.contentLength = false;
    std::string printed;
    ASSERT_TRUE(download(r, &printed));
    EXPECT_EQ(printed, "\n");
}

// Two installed files are not enough, even with adb among them.
TEST_F(DownloadTest, TooFewInstalledFiles) {
    auto st = download({200, buildZip({{"platform-tools/adb", "x"}, {"platform-tools/NOTICE.txt", "n"}})});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "archiwum nie zawiera adb");
    EXPECT_TRUE(fs::exists(tools() / "adb")) << "files installed before the count stay";
}

TEST_F(DownloadTest, ChecksumErrorLeavesTheTmpFile) {
    auto zip = buildZip({{"platform-tools/NOTICE.txt", "n"},
                         {"platform-tools/adb", "CORRUPT-ME-0123456789", false},
                         {"platform-tools/source.properties", "p"}});
    auto st = download({200, corruptStoredEntry(zip, "CORRUPT-ME")});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message.find("CRC"), std::string::npos) << st.error().message;
    // The data is written under a temporary name first, so a bad checksum never puts a broken file
    // at the final adb path.
    EXPECT_TRUE(fs::exists(tools() / "adb.tmp"));
    EXPECT_FALSE(fs::exists(tools() / "adb"));
    EXPECT_TRUE(fs::exists(tools() / "NOTICE.txt")) << "earlier files stay installed";
}

TEST_F(DownloadTest, EntryOver100MiBIsCutTo100MiB) {
    // A run of one letter compresses to very little, so the archive stays far below its own size
    // limit and only the limit for a single file applies. The extra 1000 bytes are dropped and the
    // download still succeeds.
    std::string big(size_t(adb::kMaxFileBytes) + 1000, 'a');
    auto zip = buildZip({{"platform-tools/adb", big}, {"platform-tools/NOTICE.txt", "n"},
                         {"platform-tools/source.properties", "p"}});
    big.clear();
    ASSERT_TRUE(download({200, zip}));
    EXPECT_EQ(fs::file_size(tools() / "adb"), uintmax_t(adb::kMaxFileBytes));
}

TEST_F(DownloadTest, BodyOver200MiBIsCutAndFailsAsAZip) {
    CannedResponse r;
    // One MiB more than the archive limit. The cut body goes on to be opened as a zip, hence the
    // "zip:" error, and nothing is unpacked.
    r.zeroBytes = adb::kMaxArchiveBytes + (1 << 20);
    auto st = download(r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message.substr(0, 4), "zip:") << st.error().message;
    EXPECT_FALSE(fs::exists(tools()));
}

TEST_F(DownloadTest, NothingListeningIsTheClientsError) {
    unsigned short port;
    { HttpServer s({}); port = s.port(); }
    auto st = adb::downloadTools(folder(), "http://127.0.0.1:" + std::to_string(port) + "/x.zip");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message.find("127.0.0.1"), std::string::npos) << st.error().message;
}

// In a child process whose address space is capped below what the body
// needs: the callback that libcurl calls finds no memory, and the download
// fails with an error instead of an exception through libcurl's C frames.
void downloadUnderACap(const std::string& url, const std::string& folder) {
    // Exit codes tell the parent what happened: 0 for the expected error, 1 for an exception that
    // came through, 2 for a download that succeeded, 3 for another error and 10 when the cap could
    // not be set. _Exit ends the child at once, without running destructors.
    constexpr size_t MiB = size_t(1) << 20;
    rlimit cap{};
    getrlimit(RLIMIT_AS, &cap);
    // Leaves room for 96 MiB on top of what is mapped now. The body is 150 MiB, so it cannot fit,
    // yet it is under the archive limit and so is not cut short first.
    cap.rlim_cur = addressSpaceInUse() + 96 * MiB;
    if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(10);
    try {
        auto st = adb::downloadTools(folder, url);
        if (st) std::_Exit(2);
        std::fprintf(stderr, "%s\n", st.error().message.c_str());
        std::_Exit(st.error().message.find("out of memory") != std::string::npos ? 0 : 3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "came through: %s\n", e.what());
        std::_Exit(1);
    }
}

TEST(DownloadDeathTest, NoMemoryForTheBodyIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator reports a failed allocation instead of throwing";
#endif
    CannedResponse r;
    r.zeroBytes = 150 << 20;
    HttpServer server(r);
    TempDir root;
    // In this style the child starts the test program afresh and runs this test up to the
    // EXPECT_EXIT, so it has a server and a folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(downloadUnderACap(server.url("/platform-tools-latest-linux.zip"), root.str("data")),
                ::testing::ExitedWithCode(0), "out of memory");
}

// The first write prints 500,000 of 2,000,000 bytes as 25% and 0.5 / 2.0 MB, counting a megabyte
// as a million bytes. The second is still added to `n` though it prints nothing.
TEST(Progress, PrintsAtMostEvery400ms) {
    CaptureStdout console;
    adb::progress p;
    p.total = 2'000'000;
    p.Write(std::string(500'000, 'x'));
    p.Write(std::string(500'000, 'x'));  // within 400 ms of the first: no print
    EXPECT_EQ(p.n, 1'000'000);
    EXPECT_EQ(console.text(), "\r   25%  0.5 / 2.0 MB   ");
}

// `total` is left unset here, as for a response without a length; bytes are counted all the same.
TEST(Progress, UnknownLengthPrintsNothing) {
    CaptureStdout console;
    adb::progress p;
    p.Write("abc");
    EXPECT_EQ(p.n, 3);
    EXPECT_NE(p.last, std::chrono::steady_clock::time_point{}) << "last still advances";
    EXPECT_EQ(console.text(), "");
}

} // namespace
