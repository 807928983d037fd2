#include <gtest/gtest.h>

#include "core/json.h"

using namespace core;

TEST(EncodeJson, CompactWithHtmlAndLineSeparatorEscapes) {
    struct Case { Json value; std::string want; const char* why; } cases[] = {
        {Json("<a href=\"x\">&</a>"), R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")", "HTML characters"},
        {Json("a\xE2\x80\xA8" "b\xE2\x80\xA9"), R"("a\u2028b\u2029")", "line and paragraph separators"},
        {Json(std::string("x\xFFy")), R"("x\ufffdy")", "invalid UTF-8 replaced by U+FFFD"},
        {Json(std::string("\x01\n\r\t", 4)), R"("\u0001\n\r\t")", "control characters"},
        {Json("zażółć"), "\"zażółć\"", "UTF-8 kept"},
        {Json::array(), "[]", "empty array"},
        {Json{{"b", 1}, {"a", true}}, R"({"b":1,"a":true})", "records keep their order"},
        {Json(30.0), "30", "whole doubles as integers"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeJson(c.value), c.want) << c.why;
}

TEST(EncodeJson, MapObjectsSortKeysByBytes) {
    Json obj = mapObject(std::map<std::string, Json>{{"version", "1"}, {"adbVersion", "x"}, {"app", "a"},
                                                     {"authenticated", true}, {"Zeta", 0}});
    EXPECT_EQ(encodeJson(obj), R"({"Zeta":0,"adbVersion":"x","app":"a","authenticated":true,"version":"1"})");
}

// Written in parts, the text is the same bytes as encodeJson gives, whatever
// the part size; size() is its length before any part is made.
TEST(JsonWriter, PartsMakeTheSameText) {
    std::string nuls(200000, '\0');
    std::string mixed;
    for (int i = 0; i < 5000; ++i) mixed += "<a>&\"\\\n\xE2\x80\xA8zażółć\xFF\x01 ";
    struct Case { Json value; size_t largeBytes; const char* why; } cases[] = {
        {Json{{"out", nuls}}, 65536, "NULs become six bytes each"},
        {mapObject(std::map<std::string, Json>{{"error", "exit status 1"}, {"out", mixed}}), 65536,
         "every escape, letters and a stray byte, in order after a small member"},
        {Json{{"a", mixed}, {"b", Json::array({mixed, 1, mixed})}}, 100, "several large strings, nested"},
        {Json{{"out", "small"}}, 65536, "nothing large: one piece"},
        {Json{{"out", ""}}, 0, "an empty string taken as large"},
    };
    for (const auto& k : cases) {
        std::string want = encodeJson(k.value) + "\n";
        for (size_t part : {size_t(1), size_t(7), size_t(65536), size_t(1) << 30}) {
            JsonWriter w(k.value, "\n", k.largeBytes);
            EXPECT_EQ(w.size(), want.size()) << k.why;
            std::string got;
            while (w.next(got, part)) {
            }
            EXPECT_EQ(got.size(), want.size()) << k.why << ", parts of " << part;
            EXPECT_TRUE(got == want) << k.why << ", parts of " << part;
            EXPECT_FALSE(w.next(got, part)) << "nothing after the end";
        }
    }
}

// An escape is never split between two parts, and a part is no smaller than
// asked for unless the text ends.
TEST(JsonWriter, PartsEndBetweenEscapes) {
    JsonWriter w(Json{{"out", std::string(100000, '\0')}}, "", 1000);
    std::string part;
    ASSERT_TRUE(w.next(part, 10));
    EXPECT_EQ(part, "{\"out\":\"\\u0000") << "the head, then whole escapes until 10 bytes or more";
    part.clear();
    ASSERT_TRUE(w.next(part, 13));
    EXPECT_EQ(part, "\\u0000\\u0000\\u0000");
}
