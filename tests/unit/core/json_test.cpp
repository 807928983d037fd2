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
