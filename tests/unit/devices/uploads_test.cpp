// The uploads folder: its limits, and that no file of an upload outlives it
// on any way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "devices/uploads.h"
#include "support/temp_dir.h"

using namespace devices;
using namespace testing_support;

namespace {

// The ending for the stored file and the bytes its body must begin with. The tests use kApk where
// the start of the body matters and kAny where only lengths, limits and clean-up do.
const UploadKind kApk{".apk", std::string_view("PK\x03\x04", 4)};
const UploadKind kAny{".bin", ""};

// Every test gets its own temporary directory. The uploads folder inside it is only named here,
// not created, and members are initialised in order, so dir has to stay above folder.
struct UploadsTest : ::testing::Test {
    TempDir dir;
    std::string folder = dir.str("uploads");
    // A missing folder counts as no files; a directory_iterator on it would throw instead of
    // letting the test compare with zero.
    size_t filesLeft() const {
        if (!fs::exists(fromUtf8(folder))) return 0;
        return size_t(std::distance(fs::directory_iterator(fromUtf8(folder)), fs::directory_iterator()));
    }
    // Turns the result of open into one number, 0 for opened. Called on a temporary, it also lets
    // the sink go at the end of the statement, so a successful probe gives its place back at once.
    static int status(const std::expected<std::unique_ptr<core::BodySink>, core::Reply>& opened) {
        return opened ? 0 : opened.error().status;
    }
};

TEST_F(UploadsTest, TheFileHoldsTheBodyAndGoesWithItsLastHolder) {
    Uploads uploads(folder);
    auto sink = uploads.open(9, kApk);
    ASSERT_TRUE(sink);
    // write returns a reply only when the upload must stop, so false means "go on". The two parts
    // are 4 and 5 bytes, which together meet the 9 announced to open.
    EXPECT_FALSE((*sink)->write(std::string_view("PK\x03\x04", 4)));
    EXPECT_FALSE((*sink)->write("hello"));
    auto file = (*sink)->finish();
    ASSERT_TRUE(file);
    // The sink goes first, to show that after finish the file belongs to its own holder and does
    // not vanish with the sink.
    sink->reset();
    EXPECT_EQ((*file)->size, 9u);
    EXPECT_TRUE((*file)->path.ends_with(".apk")) << "adb installs only *.apk";
    EXPECT_EQ(readText(fromUtf8((*file)->path)), std::string("PK\x03\x04hello"));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((*file)->path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the user alone";
#endif
    EXPECT_EQ(filesLeft(), 1u);
    file->reset();
    EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(UploadsTest, AnUnfinishedUploadLeavesNothingAndSaysWhy) {
    Uploads uploads(folder);
    // Declared outside the block because the callback holds a reference to it and runs when the
    // sink is destroyed.
    std::vector<std::string> why;
    {
        // Four of the announced 100 bytes arrive and finish is never called. Leaving the block
        // destroys the sink, which must delete the partial file and give the reason exactly once.
        auto sink = uploads.open(100, kAny, [&](const std::string& w) { why.push_back(w); });
        ASSERT_TRUE(sink);
        EXPECT_FALSE((*sink)->write("half"));
        EXPECT_EQ(filesLeft(), 1u);
    }
    EXPECT_EQ(filesLeft(), 0u);
    ASSERT_EQ(why.size(), 1u);
    EXPECT_EQ(why[0], "the page went away");
}

TEST_F(UploadsTest, ABodyShorterThanItsLengthIsNoFile) {
    Uploads uploads(folder);
    auto sink = uploads.open(10, kAny);
    ASSERT_TRUE(sink);
    EXPECT_FALSE((*sink)->write("short"));
    // Five bytes came where ten were announced. No single write can notice that, so finish has to
    // compare the total and refuse.
    auto file = (*sink)->finish();
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().status, 400);
    sink->reset();
    EXPECT_EQ(filesLeft(), 0u);
}

// The start is compared across writes, so a part may hold less than the four bytes. The "PK" of an
// empty ZIP's end record matches at first, and the refusal comes only when the next part brings
// different bytes.
TEST_F(UploadsTest, AnAppIsAZipFromItsFirstByte) {
    Uploads uploads(folder);
    struct Case {
        std::vector<std::string> parts;
        bool refused;
        const char* why;
    } cases[] = {
        {{"PK", std::string("\x03\x04rest", 6)}, false, "the start split across parts"},
        {{"P", "K", "\x03", "\x04"}, false, "a byte at a time"},
        {{"MZ\x90\x01rest"}, true, "a Windows program"},
        {{"PK", "\x05\x06"}, true, "the end record of an empty ZIP"},
        {{"<html>"}, true, "a page"},
    };
    for (const auto& c : cases) {
        size_t length = 0;
        // The true total is announced, and every row has at least four bytes, so open accepts them
        // all and a refusal can only come from the content.
        for (const auto& p : c.parts) length += p.size();
        auto sink = uploads.open(length, kApk);
        ASSERT_TRUE(sink) << c.why;
        std::optional<core::Reply> stop;
        // After a refusal nothing more is written, and stop keeps that first reply for the checks
        // below.
        for (const auto& p : c.parts)
            if (!stop) stop = (*sink)->write(p);
        EXPECT_EQ(bool(stop), c.refused) << c.why;
        if (stop) {
            EXPECT_EQ(stop->status, 400) << c.why;
            EXPECT_EQ(stop->value.value("hint", ""), "not-apk") << c.why;
        }
        sink->reset();
        EXPECT_EQ(filesLeft(), 0u) << c.why;
    }
}

// open decides from the length, the kind and the limits alone. Three bytes cannot hold the four an
// app begins with, so that row fails without a body, while a length of zero is fine for kAny.
TEST_F(UploadsTest, RefusedBeforeAnyByteIsRead) {
    struct Case {
        std::uint64_t length;
        UploadKind kind;
        // Empty braces keep the default limits. The 507 row asks for 2^62 spare bytes, more than a
        // disk has free, so the case needs no full disk.
        UploadLimits limits;
        int status;
        const char* why;
    } cases[] = {
        {(std::uint64_t(4) << 30) + 1, kAny, {}, 413, "4 GiB + 1"},
        {3, kApk, {}, 400, "too short to be an app"},
        {0, kApk, {}, 400, "an empty app"},
        {10, kAny, {.spareBytes = std::uint64_t(1) << 62}, 507, "less free space than the body and the spare"},
        {0, kAny, {}, 0, "an empty file may be sent"},
    };
    for (const auto& c : cases) {
        Uploads uploads(folder, "", c.limits);
        auto opened = uploads.open(c.length, c.kind);
        EXPECT_EQ(status(opened), c.status) << c.why;
        if (!opened) { EXPECT_TRUE(opened.error().value.contains("error")) << c.why; }
        // Only the 400 rows are about the file not being an app; the size and space refusals must
        // carry an error but are not held to this hint.
        if (!opened && c.status == 400) { EXPECT_EQ(opened.error().value.value("hint", ""), "not-apk") << c.why; }
    }
    EXPECT_EQ(filesLeft(), 0u);
}

// A place is taken by open and given back when the last holder goes, be it a sink or a finished
// file. Both ways are tried: the first upload is finished, the second dropped unfinished.
TEST_F(UploadsTest, TwoAtOnceAndAThirdIsBusyUntilAFileIsGone) {
    Uploads uploads(folder);
    auto first = uploads.open(1, kAny);
    auto second = uploads.open(1, kAny);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    auto third = uploads.open(1, kAny);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().status, 503);
    EXPECT_EQ(third.error().value.value("error", ""), "busy, try again");
    // A finished upload counts until its run is done with the file.
    EXPECT_FALSE((*first)->write("x"));
    auto file = (*first)->finish();
    ASSERT_TRUE(file);
    first->reset();
    // The sink is gone but the file is still held, so with the second upload both places remain
    // taken.
    EXPECT_EQ(status(uploads.open(1, kAny)), 503);
    file->reset();
    // The second upload is still open, so this probe takes the one free place and returns it when
    // the statement ends.
    EXPECT_EQ(status(uploads.open(1, kAny)), 0);
    second->reset();
    EXPECT_EQ(status(uploads.open(1, kAny)), 0);
}

// The prefix given to Uploads becomes part of each file name, and clear goes by it. That lets
// several connectors share one folder without deleting each other's files.
TEST_F(UploadsTest, ClearRemovesWhatACrashLeftAndScratchFilesGoWithTheirHolder) {
    Uploads uploads(folder, "8766-");
    fs::create_directories(fromUtf8(folder));
    writeText(fromUtf8(folder) / "transfer-8766-1-0.apk", "left by a crash");
    writeText(fromUtf8(folder) / "transfer-9000-1-0.apk", "another connector's, at work on port 9000");
    auto scratch = uploads.scratch(".bin");
    ASSERT_TRUE(scratch);
    EXPECT_TRUE(fs::path(fromUtf8(scratch->path)).filename().string().starts_with("transfer-8766-"));
    // The two planted files and the scratch file.
    EXPECT_EQ(filesLeft(), 3u);
    // clear goes by name only: the scratch file is removed although its holder still exists, and
    // the file of port 9000 stays.
    uploads.clear();
    EXPECT_EQ(filesLeft(), 1u);
    EXPECT_TRUE(fs::exists(fromUtf8(folder) / "transfer-9000-1-0.apk"));
    fs::remove(fromUtf8(folder) / "transfer-9000-1-0.apk");
    auto another = uploads.scratch(".txt");
    ASSERT_TRUE(another);
    // The planted file was removed just above, so the one counted is the new scratch file.
    EXPECT_EQ(filesLeft(), 1u);
    another->keep.release();
    EXPECT_EQ(filesLeft(), 0u);
}

// Paths are kept as UTF-8 strings and pass through fromUtf8 before they reach the file system,
// because on Windows a narrow string is not taken as UTF-8 by default.
TEST_F(UploadsTest, AFolderUnderAPolishUserNameWorks) {
    std::string polish = dir.str("Łukasz Żółć") + "/uploads";
    Uploads uploads(polish);
    auto sink = uploads.open(2, kAny);
    ASSERT_TRUE(sink) << (sink ? "" : sink.error().value.dump());
    EXPECT_FALSE((*sink)->write("ok"));
    auto file = (*sink)->finish();
    ASSERT_TRUE(file);
    EXPECT_EQ(readText(fromUtf8((*file)->path)), "ok");
}

} // namespace
