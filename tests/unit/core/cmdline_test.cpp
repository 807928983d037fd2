#include <gtest/gtest.h>

#include "core/cmdline.h"

using namespace core;

namespace {

TEST(QuoteWindowsArg, Rules) {
    struct Case { std::string in, want; const char* why; } cases[] = {
        {"adb", "adb", "nothing to quote"},
        {"", "\"\"", "empty arguments must still arrive"},
        {"a b", "\"a b\"", "a blank"},
        {"a\tb", "\"a\tb\"", "a tab"},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "quotes get a backslash"},
        {"C:\\dir\\", "C:\\dir\\", "backslashes alone stay as they are"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\"", "doubled before the closing quote"},
        {"a\\\"b", "\"a\\\\\\\"b\"", "a backslash before a quote: doubled, then one more"},
        {"&|<>^%", "&|<>^%", "no shell reads the line"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteWindowsArg(c.in), c.want) << c.why;
}

TEST(SplitWindowsCommandLine, RoundTrip) {
    const std::vector<std::string> args = {
        "", "\"", "\\", "\\\\", "a\\", "a b\\", "\\\"", "x\"y\"z", "\\\\server\\share\\", "tab\there",
        "zażółć – Łukasz", "%PATH%", "  two  blanks  ",
    };
    auto line = windowsCommandLine("C:\\Program Files\\Korvane\\adb.exe", args);
    auto back = splitWindowsCommandLine(line);
    ASSERT_EQ(back.size(), args.size() + 1) << line;
    EXPECT_EQ(back[0], "C:\\Program Files\\Korvane\\adb.exe");
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]) << line;
}

TEST(SplitWindowsCommandLine, AsTheRuntimeReadsIt) {
    struct Case { std::string line; std::vector<std::string> want; } cases[] = {
        {"prog", {"prog"}},
        {"\"C:\\a b\\prog.exe\" -port 9000", {"C:\\a b\\prog.exe", "-port", "9000"}},
        {"prog  a\t\tb ", {"prog", "a", "b"}},
        {"C:\\dir\\prog.exe \"\"", {"C:\\dir\\prog.exe", ""}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"prog a\\b\\", {"prog", "a\\b\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.want) << c.line;
}

TEST(WindowsBatchFile, ByNameAnyCaseTrailingDotsAndBlanks) {
    struct Case { std::string path; bool batch; } cases[] = {
        {"C:\\sdk\\adb.bat", true}, {"adb.CMD", true}, {"adb.Bat.", true}, {"adb.cmd . .", true},
        {"adb.exe", false}, {"adb", false}, {"bat", false}, {"adb.batch", false}, {"C:\\x.bat\\adb.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(windowsBatchFile(c.path), c.batch) << c.path;
}

} // namespace
