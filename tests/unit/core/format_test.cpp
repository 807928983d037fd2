#include <gtest/gtest.h>

#include "core/format.h"

using namespace core;

TEST(Format, Placeholders) {
    Error e = makeError("boom");
    EXPECT_EQ(format("a %s b %d c %v", {"x", 42, e}), "a x b 42 c boom");
    EXPECT_EQ(format("100%% %s", {"done"}), "100% done");
    EXPECT_EQ(format("%s and %s", {"one"}), "one and %!s(MISSING)");
}

TEST(Format, EveryIntegerType) {
    EXPECT_EQ(format("%d %d %d", {size_t(7), (unsigned long long)(18446744073709551615ULL), (long long)(-9)}),
              "7 18446744073709551615 -9");
    EXPECT_EQ(format("%d %d", {(unsigned short)(65535), (signed char)(-1)}), "65535 -1");
}

TEST(Format, QuoteEscapes) {
    struct Case { std::string in, want; } cases[] = {
        {"", "\"\""},
        {"http://evil.example", "\"http://evil.example\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nend\t", "\"line\\nend\\t\""},
        {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
        {"\xFF", "\"\\xff\""},
        {"zażółć", "\"zażółć\""},
        {"\xE2\x80\xA8", "\"\\u2028\""},
    };
    for (const auto& c : cases) EXPECT_EQ(format("%q", {c.in}), c.want) << c.in;
}

TEST(Format, VisibleControls) {
    struct Case { std::string in, want; const char* why; } cases[] = {
        {"ls -l /sdcard", "ls -l /sdcard", "plain text as it is"},
        {"true\r\n[12:00:00] Kod", "true\\r\\n[12:00:00] Kod", "CR and LF cannot start a new line"},
        {"a\x1b[31mb", "a\\x1b[31mb", "ESC cannot steer the terminal"},
        {std::string("\x00\x07\x7f", 3), "\\x00\\x07\\x7f", "NUL, BEL and DEL"},
        {"\t", "\\t", "tab"},
        {"\xC2\x9B" "2J", "\\u009b2J", "a C1 control (CSI) as \\u"},
        {"C:\\adb \\n", "C:\\adb \\n", "backslashes stay"},
        {"zażółć\xC5", "zażółć\xC5", "letters and a cut character stay"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleControls(c.in), c.want) << c.why;
}

TEST(Format, WrappedErrorKeepsItsCause) {
    Error cause = makeError("HTTP 404");
    Error e = errorf("pobieranie ADB nie powiodło się: %w", {cause});
    EXPECT_EQ(e.message, "pobieranie ADB nie powiodło się: HTTP 404");
    ASSERT_TRUE(e.cause);
    EXPECT_EQ(e.cause->message, "HTTP 404");
}
