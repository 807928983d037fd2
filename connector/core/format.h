#pragma once
// printf-style formatting with the placeholders the program's messages use:
// %s text, %d decimal integer, %v default form (an error's message), %q quoted
// text with escapes, %w an error (its text), %% a percent sign.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace core {

struct FormatArg {
    std::variant<std::string_view, std::int64_t, const Error*> value;
    FormatArg(std::string_view s) : value(s) {}
    FormatArg(const std::string& s) : value(std::string_view(s)) {}
    FormatArg(const char* s) : value(std::string_view(s)) {}
    FormatArg(int v) : value(std::int64_t(v)) {}
    FormatArg(long v) : value(std::int64_t(v)) {}
    FormatArg(long long v) : value(std::int64_t(v)) {}
    FormatArg(unsigned v) : value(std::int64_t(v)) {}
    FormatArg(unsigned long v) : value(std::int64_t(v)) {}
    FormatArg(const Error& e) : value(&e) {}
};

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

// Go's strconv.Quote: double quotes, escapes for quotes, backslashes,
// control characters and bytes that are not valid UTF-8.
std::string quote(std::string_view s);

// An error built from a format; a %w argument becomes the attached cause.
Error errorf(std::string_view fmt, std::initializer_list<FormatArg> args);

} // namespace core
