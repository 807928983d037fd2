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
        {"\xC2\xAD", "\"\\u00ad\""},
        {"\xE2\x80\xAE" "moc.live", "\"\\u202emoc.live\""},
        {"\xE2\x81\xA7" "x\xE2\x81\xA9", "\"\\u2067x\\u2069\""},
        {"\xE2\x80\x8B\xE2\x80\x8F\xD8\x9C", "\"\\u200b\\u200f\\u061c\""},
    };
    for (const auto& c : cases) EXPECT_EQ(format("%q", {c.in}), c.want) << c.in;
}

// Every character class the console never shows as it is, beside text that
// must pass unchanged: the product's own lines hold Polish letters, dashes
// and arrows.
TEST(Format, ConsoleSafe) {
    struct Case { std::string in, want; const char* why; } cases[] = {
        {"ls -l /sdcard", "ls -l /sdcard", "plain text as it is"},
        {"zażółć gęślą jaźń ŻÓŁĆ – → … “”", "zażółć gęślą jaźń ŻÓŁĆ – → … “”", "Polish letters, dashes, arrows"},
        {"true\r\n[12:00:00] Kod sesji / Session code: 0000", "true\\r\\n[12:00:00] Kod sesji / Session code: 0000",
         "CR and LF cannot start a forged line"},
        {"a\x1b[31mb\x1b[0m", "a\\x1b[31mb\\x1b[0m", "ESC colour sequences cannot steer the terminal"},
        {"\x1b]0;PWNED\x07x", "\\x1b]0;PWNED\\x07x", "OSC title with BEL"},
        {"\x1b]2;T\x1b\\", "\\x1b]2;T\\x1b\\", "OSC title with ST, the backslash stays"},
        {std::string("\x00\x07\x08\x0b\x0c\x7f", 6), "\\x00\\x07\\x08\\x0b\\x0c\\x7f", "NUL, BEL, BS, VT, FF and DEL"},
        {"\t", "\\t", "tab"},
        {"\xC2\x9B" "2J\xC2\x9D" "0;t\xC2\x85", "\\u009b2J\\u009d0;t\\u0085", "C1 controls (CSI, OSC, NEL)"},
        {"\xC2\xAD", "\\u00ad", "soft hyphen"},
        {"\xD8\x9C", "\\u061c", "Arabic letter mark"},
        {"a\xE2\x80\x8B" "b", "a\\u200bb", "zero-width space"},
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\u200e\\u200f", "LRM and RLM"},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029", "line and paragraph separators"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
         "\\u202a\\u202b\\u202c\\u202d\\u202e", "bidi embeddings, pop and overrides"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069", "bidi isolates"},
        {"\xEF\xBB\xBFx", "\\ufeffx", "byte-order mark"},
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u202etxt.exe", "a name that would read backwards"},
        {"\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "neighbours of the escaped ranges stay"},
        {"C:\\adb \\n", "C:\\adb \\n", "backslashes stay"},
        {"zażółć\xC5", "zażółć\xC5", "letters and a cut character stay"},
        {"\xFF\xC0\x9B\xED\xA0\x80", "\xFF\xC0\x9B\xED\xA0\x80",
         "invalid bytes stay: overlong and surrogate forms are no characters, so no controls"},
    };
    for (const auto& c : cases) EXPECT_EQ(consoleSafe(c.in), c.want) << c.why;
}

// %q shows the same characters escaped as a console line does, in the same
// form, and more: quotes, backslashes, the named controls and invalid bytes.
TEST(Format, QuoteEscapesWhatTheConsoleEscapes) {
    for (std::string in : {"\x1b]0;T\x1b[31m", "\r\n[12:00:00] Kod sesji / Session code: 0000", "\xC2\x9B\xC2\xAD",
                           "\xD8\x9C\xE2\x80\x8B\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xA8\xE2\x80\xA9",
                           "\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9\xEF\xBB\xBF", "zażółć"})
    {
        // Built by appending: mingw's GCC 12 warns (-Wrestrict) on "x" + std::string&& at -O3.
        std::string quoted(1, '"');
        quoted.append(consoleSafe(in)).push_back('"');
        EXPECT_EQ(quote(in), quoted) << consoleSafe(in);
    }
    EXPECT_EQ(quote("https://evil.example\xE2\x80\xAE" "\"\\"), "\"https://evil.example\\u202e\\\"\\\\\"");
    EXPECT_EQ(quote("\xC5"), "\"\\xc5\"");
    EXPECT_EQ(quote("\a\b\f\v"), "\"\\a\\b\\f\\v\"");
}

TEST(Format, WrappedErrorKeepsItsCause) {
    Error cause = makeError("HTTP 404");
    Error e = errorf("pobieranie ADB nie powiodło się: %w", {cause});
    EXPECT_EQ(e.message, "pobieranie ADB nie powiodło się: HTTP 404");
    ASSERT_TRUE(e.cause);
    EXPECT_EQ(e.cause->message, "HTTP 404");
}
