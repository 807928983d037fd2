// What the file routes read from their requests and from adb's words.
#include <gtest/gtest.h>

#include <string>

#include "devices/install.h"
#include "devices/screenshot.h"
#include "devices/transfer_hint.h"
#include "devices/transfer_target.h"

using namespace devices;

namespace {

// The limit counts bytes, not letters: a slash and 1023 letters make 1024 and pass, one letter
// more makes 1025 and fails. A leading slash is required, which also keeps a path such as --sync
// from being read as an option. Line ends are refused anywhere in the path.
TEST(DevicePath, AbsoluteOneLineAndBounded) {
    struct Case {
        // A std::string rather than a C string, so that the row with a NUL keeps its four bytes.
        // As a plain literal it would end after "/a", which is a sound path, and the row would
        // test nothing.
        std::string path;
        bool sound;
        const char* why;
    } cases[] = {
        {"/sdcard/Download/a.txt", true, "a plain path"},
        {"/sdcard/ż ó.txt", true, "spaces and Polish letters"},
        {"/" + std::string(1023, 'a'), true, "1024 bytes"},
        {"/" + std::string(1024, 'a'), false, "1025 bytes"},
        {"", false, "empty"},
        {"sdcard/a", false, "relative"},
        {"-a", false, "an option"},
        {"--sync", false, "a long option"},
        {std::string("/a\0b", 4), false, "a NUL would cut the argument short"},
        {"/a\nb", false, "LF"},
        {"/a\rb", false, "CR"},
    };
    for (const auto& c : cases) EXPECT_EQ(devicePathSound(c.path), c.sound) << c.why;
}

// transferTarget decodes the query and checks it in one step: %3A in the first row becomes the
// colon of a serial with a port, while %00 becomes a NUL and is refused.
TEST(TransferTarget, TheQuerysSerialAndPathAreCheckedBeforeAnythingRuns) {
    struct Case {
        const char* query;
        // Tells transferTarget whether the route needs a path. With true, "serial=tv" alone is
        // refused; with false, a serial alone is enough.
        bool withPath;
        bool ok;
        const char* why;
    } cases[] = {
        {"serial=192.168.1.20%3A5555", false, true, "a serial"},
        {"serial=192.168.1.20:5555&path=%2Fsdcard%2Fa", true, true, "serial and path"},
        {"", false, false, "no serial"},
        {"serial=a%20b", false, false, "a space is no serial"},
        {"serial=-a", false, true, "the serial pattern is the shell's: adb takes it as -s's value"},
        {"serial=tv&path=%2Fa%00b", true, false, "a NUL in the path"},
        {"serial=tv&path=-x", true, false, "a leading -"},
        {"serial=tv&path=%", true, false, "a broken encoding"},
        {"serial=tv", true, false, "no path"},
    };
    for (const auto& c : cases) {
        core::Request req;
        req.query = c.query;
        auto got = transferTarget(req, c.withPath);
        EXPECT_EQ(bool(got), c.ok) << c.why;
        // The error may be read only when there is no target, so the status check stands behind
        // the test of got. Each refusal must be a 400, whichever part of the query was at fault.
        if (!got) { EXPECT_EQ(got.error().status, 400) << c.why; }
    }
}

// The hint comes from the failure code in the output, not from loose words around it.
// INSTALL_FAILED_UPDATE_INCOMPATIBLE must give signature-mismatch although its name contains
// INCOMPATIBLE, and INSTALL_PARSE_FAILED_NO_CERTIFICATES must give not-apk although its text
// speaks of a signature.
TEST(InstallHint, FromThePackageManagersWordsAndAdbs) {
    struct Case {
        const char* out;
        // How the run ended. "exit status 1" stands beside many different hints, so it decides
        // nothing by itself; in the timeout row the output names no failure and this text alone
        // gives the answer.
        const char* err;
        const char* want;
        const char* why;
    } cases[] = {
        {"Performing Streamed Install\nadb: failed to install /u/a.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE: "
         "Package Verification Result]\n", "exit status 1", "downgrade", "newer adb"},
        {"Performing Streamed Install\nFailure [INSTALL_FAILED_VERSION_DOWNGRADE]\n", "exit status 1", "downgrade",
         "adb 29"},
        {"Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n", "exit status 1", "no-space", ""},
        {"adb: failed to install a.apk: Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse /data/app/vmdl.tmp/base.apk: "
         "Failed to load asset path /data/app/vmdl.tmp/base.apk]\n", "exit status 1", "not-apk", ""},
        {"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: No signature found in package of version 2 or newer]\n",
         "exit status 1", "not-apk", "an unsigned file"},
        {"adb: failed to install a.apk: Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.x signatures do not "
         "match previously installed version; ignoring!]\n", "exit status 1", "signature-mismatch", ""},
        {"Failure [INSTALL_FAILED_OLDER_SDK: Requires newer sdk version #33 (current version is #28)]\n",
         "exit status 1", "incompatible", ""},
        {"Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native libraries, res=-113]\n", "exit status 1",
         "incompatible", ""},
        {"Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]\n", "exit status 1", "refused-by-device", ""},
        {"Failure [INSTALL_FAILED_VERIFICATION_FAILURE]\n", "exit status 1", "refused-by-device", ""},
        // The device hints stay as they are.
        {"Performing Push Install\nadb: error: failed to get feature set: device 'tv:5555' not found\n",
         "exit status 255", "not-found", "adb 29 without the device"},
        {"adb: device unauthorized.\n", "exit status 1", "unauthorized", ""},
        {"error: device offline\n", "exit status 1", "offline", ""},
        {"Performing Streamed Install\n", "timeout after 10m0s", "timeout", "the runner's limit says more"},
        {"Failure [INSTALL_FAILED_ABORTED: User rejected permissions]\n", "exit status 1", "other", "no rule knows it"},
    };
    // The output is printed before the reason because several rows leave the reason empty; without
    // it a failure there could not be told from another.
    for (const auto& c : cases) EXPECT_EQ(installHint(c.out, c.err), c.want) << c.out << " " << c.why;
}

// Only the output varies here; the run's ending is the same for all four rows. A missing remote
// file is neither a full device nor a matter of the device's state, so it falls to "other", while
// "error: closed" counts as offline.
TEST(TransferHint, AFullDeviceThenTheDevicesState) {
    struct Case {
        const char* out;
        const char* want;
    } cases[] = {
        {"adb: error: failed to copy '/u/t.bin' to '/sdcard/t.bin': remote No space left on device\n", "no-space"},
        {"adb: error: failed to get feature set: device 'tv:5555' not found\n", "not-found"},
        {"adb: error: failed to stat remote object '/sdcard/none': No such file or directory\n", "other"},
        {"error: closed\n", "offline"},
    };
    for (const auto& c : cases) EXPECT_EQ(transferHint(c.out, "exit status 1"), c.want) << c.out;
}

TEST(InstallSucceeded, OnlyThePackageManagersSuccessLine) {
    EXPECT_TRUE(installSucceeded("Performing Streamed Install\nSuccess\n"));
    // A carriage return before the line feed must not hide the success line.
    EXPECT_TRUE(installSucceeded("Success\r\n"));
    // The opening line alone proves only that the install began, so output that stops there is no
    // success.
    EXPECT_FALSE(installSucceeded("Performing Streamed Install\n"));
    EXPECT_FALSE(installSucceeded("Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"));
    // The word inside a longer line does not count, which rules out a plain substring search.
    EXPECT_FALSE(installSucceeded("No Success here\n"));
}

TEST(IsPng, TheSignatureWhole) {
    // The length is given because NUL bytes follow the signature: 8 bytes of signature, 4 of chunk
    // length and 4 of chunk name make 16. Without it the string would end at the first NUL.
    EXPECT_TRUE(isPng(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    // Six of the eight signature bytes. A short input that matches as far as it goes is still
    // refused.
    EXPECT_FALSE(isPng("\x89PNG\r\n"));
    // When the command fails on the device, the shell's message arrives where the picture should
    // be, so the content has to be looked at.
    EXPECT_FALSE(isPng("/system/bin/sh: screencap: not found\n"));
    EXPECT_FALSE(isPng(""));
}

} // namespace
