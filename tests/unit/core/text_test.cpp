#include <gtest/gtest.h>

#include "core/text.h"

using namespace core;

TEST(TrimSpace, UnicodeWhiteSpaceAtBothEnds) {
    struct Case { std::string in, want; const char* why; } cases[] = {
        {"  abc\t\r\n", "abc", "ASCII blanks and a Windows line end"},
        {"\xC2\xA0" "abc" "\xC2\xA0", "abc", "no-break space"},
        {"\xE2\x80\x83x\xE3\x80\x80", "x", "em space and ideographic space"},
        {"\xC2\x85x\v\f", "x", "NEL, vertical tab, form feed"},
        {"a b", "a b", "inner blanks stay"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "zero-width space is not white space"},
        {"x\xC2", "x\xC2", "a cut sequence at the end is not white space"},
        {"   ", "", "only blanks"},
        {"", "", "empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.why;
}

TEST(SplitFields, RunsOfUnicodeWhiteSpace) {
    auto f = splitFields(" a\t\tb\xC2\xA0" "c  \xE2\x80\x82 d ");
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "a");
    EXPECT_EQ(f[1], "b");
    EXPECT_EQ(f[2], "c");
    EXPECT_EQ(f[3], "d");
    EXPECT_TRUE(splitFields(" \t ").empty());
}

TEST(SplitLines, EveryLineFeedAndTheRest) {
    auto l = splitLines("a\n\nb\r\nc");
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "b\r");
    EXPECT_EQ(l[3], "c");
}

TEST(HtmlEscape, TheFiveSpecialCharacters) {
    EXPECT_EQ(htmlEscape(R"(a&b'c<d>e"f)"), "a&amp;b&#39;c&lt;d&gt;e&#34;f");
    EXPECT_EQ(htmlEscape("https://quelm.example/korvane-pro/?tryb=tv"), "https://quelm.example/korvane-pro/?tryb=tv");
    EXPECT_EQ(hexText(std::string_view("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

namespace {

// Header names and DNS labels: ASCII letters fold, nothing else does.
TEST(EqualIgnoringAsciiCase, FoldsAsciiLettersOnly) {
    struct Case { std::string_view a, b; bool equal; } cases[] = {
        {"X-Korvane-Session", "x-korvane-session", true}, {"_ADB-TLS-CONNECT", "_adb-tls-connect", true},
        {"", "", true}, {"abc", "abcd", false}, {"[", "{", false}, {"@", "`", false},
        {"\xC3\x93", "\xC3\xB3", false},  // Ó and ó are not folded
    };
    for (const auto& c : cases) EXPECT_EQ(core::equalIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

} // namespace
