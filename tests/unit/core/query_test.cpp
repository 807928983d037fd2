// The query's parameters as pages encode them.
#include <gtest/gtest.h>

#include "core/query.h"

namespace {

struct Case {
    const char* query;
    const char* key;
    const char* want;  // nullptr: no value
    const char* why;
};

TEST(QueryValue, DecodesWhatPagesEncodeAndRefusesBrokenValues) {
    const Case cases[] = {
        {"serial=tv%3A5555&path=%2Fsdcard%2Fa%20b.txt", "path", "/sdcard/a b.txt", "encodeURIComponent"},
        {"serial=tv%3A5555&path=%2Fsdcard%2Fa%20b.txt", "serial", "tv:5555", "the other key"},
        {"path=/sdcard/a+b.txt", "path", "/sdcard/a b.txt", "URLSearchParams writes a space as +"},
        {"path=%2B", "path", "+", "a real plus"},
        {"path=%C5%BC%C3%B3%C5%82w.txt", "path", "\xC5\xBC\xC3\xB3\xC5\x82w.txt", "UTF-8 bytes"},
        {"path=%2fa", "path", "/a", "lower-case hex"},
        {"path=a&path=b", "path", "a", "the first of two"},
        {"serial=x", "path", nullptr, "absent"},
        {"", "path", nullptr, "no query"},
        {"path", "path", "", "a key without a value"},
        {"path=", "path", "", "an empty value"},
        {"path=%", "path", nullptr, "a percent at the end"},
        {"path=%2", "path", nullptr, "one hex digit"},
        {"path=%zz", "path", nullptr, "not hex"},
        {"pa%74h=%2Fx", "path", "/x", "an encoded key"},
        {"xpath=1&path=2", "path", "2", "a key is matched whole"},
    };
    for (const auto& c : cases) {
        auto got = core::queryValue(c.query, c.key);
        if (c.want) {
            ASSERT_TRUE(got) << c.why;
            EXPECT_EQ(*got, c.want) << c.why;
        } else {
            EXPECT_FALSE(got) << c.why << ": " << got.value_or("");
        }
    }
}

TEST(QueryValue, KeepsAnEncodedNulForTheCallerToRefuse) {
    auto got = core::queryValue("path=%2Fa%00b", "path");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::string("/a\0b", 4));
}

} // namespace
