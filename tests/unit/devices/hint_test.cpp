// The hint word from adb's own words: real outputs of adb's versions and
// platforms, each with the word a page is told.
#include <gtest/gtest.h>

#include "devices/hint.h"
#include "devices/shell.h"

using namespace devices;

namespace {

struct Case {
    const char* out;
    const char* err;
    const char* want;
    const char* why;
};

TEST(FailureHint, FromRealAdbOutputs) {
    const Case cases[] = {
        // The device has not accepted this PC's key.
        {"error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\nTry 'adb kill-server' if that "
         "seems wrong.\nOtherwise check for a confirmation dialog on your device.\n",
         "exit status 1", "unauthorized", "shell, adb 29"},
        {"adb: device unauthorized.\n", "exit status 1", "unauthorized", "shell, Platform-Tools 30+"},
        {"failed to authenticate to 192.168.1.20:5555", "", "unauthorized", "connect before the prompt is accepted"},
        // Listed, but not answering.
        {"error: device offline\n", "exit status 1", "offline", "shell, adb 29"},
        {"adb.exe: device offline\n", "exit status 1", "offline", "shell, Windows"},
        {"error: closed\n", "exit status 1", "offline", "the link went away under the command"},
        // adb does not know the device.
        {"error: device '192.168.1.20:5555' not found\n", "exit status 1", "not-found", "shell or reboot, adb 29"},
        {"adb: device 'tv' not found\n", "exit status 1", "not-found", "Platform-Tools 30+"},
        {"error: no devices/emulators found\n", "exit status 1", "not-found", "no device at all"},
        {"error: no such device '192.168.1.20:5555'", "", "not-found", "disconnect"},
        // Nothing listens on the address.
        {"failed to connect to '192.168.1.20:5555': Connection refused", "", "refused", "connect, Linux"},
        {"cannot connect to 192.168.1.20:5555: No connection could be made because the target machine actively "
         "refused it. (10061)", "", "refused", "connect, Windows"},
        // The address cannot be reached at all.
        {"failed to connect to '10.9.9.9:5555': No route to host", "", "unreachable", "connect, Linux"},
        {"failed to connect to '10.9.9.9:5555': Network is unreachable", "", "unreachable", "no route"},
        {"failed to connect to '10.9.9.9:5555': Connection timed out", "", "unreachable", "nothing answers"},
        {"cannot connect to 10.9.9.9:5555: A connection attempt failed because the connected party did not properly "
         "respond after a period of time, or established connection failed because connected host has failed to "
         "respond. (10060)", "", "unreachable", "connect, Windows"},
        {"failed to resolve host: 'tv.local': Name or service not known", "", "unreachable", "a name that resolves to nothing"},
        // adb older than Platform-Tools 30, or a build without mDNS.
        {"adb: unknown command pair\n", "exit status 1", "adb-too-old", "pair on Debian's adb 29"},
        {"adb: unknown command mdns\n", "exit status 1", "adb-too-old", "mdns on Debian's adb 29"},
        {"adb: mdns is not supported by this version of adb.\n", "exit status 1", "adb-too-old", "distro builds"},
        // The runner's own limits come first, whatever came before them.
        {"started\n", "timeout after 30s", "timeout", "shell past its limit"},
        {"error: device offline", "timeout after 15s", "timeout", "a partial output does not override the limit"},
        {"", "timeout after 0s", "timeout", "a limit of 0 s"},
        {"xxxx", "output cut at 64 MiB; the run was stopped", "output-cut", "the output cap"},
        // What no rule knows.
        {"sh: foo: not found\n", "exit status 127", "other", "the device shell's own not found"},
        {"Failed: Wrong password or connection was dropped.", "", "other", "a wrong pairing code, before 2023"},
        {"error: protocol fault (couldn't read status message): Success", "exit status 1", "other",
         "a wrong pairing code, since 2023"},
        {"* failed to start daemon\nerror: cannot connect to daemon", "exit status 1", "other", "no adb server"},
        {"", "exit status 1", "other", "nothing said"},
        {"", "fork/exec adb: no such file or directory", "other", "adb gone"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureHint(c.out, c.err), c.want) << c.why;
}

// A shell's output is the command's own: words that adb would say of a
// connection or of itself are not taken from it.
TEST(ShellHint, OnlyTheDeviceAndTheLimits) {
    const Case cases[] = {
        {"adb: device unauthorized.\n", "exit status 1", "unauthorized", "the prompt waits"},
        {"error: device offline\n", "exit status 1", "offline", "offline"},
        {"error: closed\n", "exit status 1", "offline", "the link went away"},
        {"error: device 'tv' not found\n", "exit status 1", "not-found", "not listed"},
        {"partial\n", "timeout after 10s", "timeout", "the limit"},
        {"x", "output cut at 64 MiB; the run was stopped", "output-cut", "the cap"},
        {"connect: Network is unreachable\n", "exit status 2", "other", "a ping on the device"},
        {"curl: (7) Failed to connect: Connection refused\n", "exit status 7", "other", "a client on the device"},
        {"/system/bin/sh: adb: unknown command\n", "exit status 1", "other", "a program's own words"},
        {"sh: foo: not found\n", "exit status 127", "other", "a missing program"},
    };
    for (const auto& c : cases) EXPECT_EQ(shellHint(c.out, c.err), c.want) << c.why;
}

// Runs whose error is dropped: only words about the device itself count.
TEST(DeviceHint, OnlyUnknownUnauthorizedOrOffline) {
    const struct { const char* out; std::optional<std::string> want; const char* why; } cases[] = {
        {"error: device '192.168.1.20:5555' not found", "not-found", "reboot of a missing device"},
        {"error: no such device '192.168.1.20:5555'", "not-found", "disconnect of an unknown serial"},
        {"adb: device unauthorized.", "unauthorized", "reboot before the prompt"},
        {"error: device still authorizing", "unauthorized", "the prompt is on the screen"},
        {"error: device offline", "offline", "reboot of an offline device"},
        {"error: closed", std::nullopt, "the reboot itself closed adb's link"},
        {"", std::nullopt, "a reboot that went well"},
        {"disconnected 192.168.1.20:5555", std::nullopt, "a disconnect that went well"},
        {"error: protocol fault (no status)", std::nullopt, "the reboot dropped the link"},
    };
    for (const auto& c : cases) EXPECT_EQ(deviceHint(c.out), c.want) << c.why;
}

// The shell's "lost" and its hint read the same words: a failed shell is lost
// exactly when its hint names the device.
TEST(LostDeviceHint, TheShellsLostAndItsHintAgree) {
    const char* outputs[] = {
        "adb: device unauthorized.\n", "error: failed to authenticate to 192.168.1.20:5555", "error: device offline",
        "error: closed", "error: device 'tv' not found", "error: no devices/emulators found",
        "error: no such device 'tv'", "sh: foo: not found", "connect: Network is unreachable", "",
        "cat: /x: No such file or directory",
    };
    for (const char* out : outputs) {
        EXPECT_EQ(devices::deviceLost(out), shellHint(out, "exit status 1") != "other") << out;
        EXPECT_EQ(lostDeviceHint(out).value_or("other"), shellHint(out, "exit status 1")) << out;
    }
}

} // namespace
