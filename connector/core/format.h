#pragma once
// printf-style formatting with the placeholders the program's messages use:
// %s text, %d decimal integer, %v default form (an error's message), %q quoted
// text with escapes, %w an error (its text), %% a percent sign.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace core {

struct FormatArg {
    std::variant<std::string_view, std::int64_t, std::uint64_t, const Error*> value;
    FormatArg(std::string_view s) : value(s) {}
    FormatArg(const std::string& s) : value(std::string_view(s)) {}
    FormatArg(const char* s) : value(std::string_view(s)) {}
    // Every integer type: size_t is unsigned long on Linux, unsigned long long on Windows.
    template <std::signed_integral T>
    FormatArg(T v) : value(std::int64_t(v)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    FormatArg(T v) : value(std::uint64_t(v)) {}
    FormatArg(const Error& e) : value(&e) {}
};

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

// The characters a console line never shows as they are: C0 controls, DEL,
// C1 controls, and those that change how a line reads without being seen:
// U+00AD, U+061C, U+200B, U+200E, U+200F, U+2028, U+2029, U+202A-U+202E,
// U+2066-U+2069 and U+FEFF.
bool escapedOnConsole(long codePoint);

// The text in double quotes: \" and \\ for quotes and backslashes; \a \b \f
// \n \r \t \v for those controls; \xHH for other C0 controls, DEL and bytes
// that are not valid UTF-8; \uHHHH for every other character that
// escapedOnConsole names; every other character as it is.
std::string quote(std::string_view s);

// Text from outside (a page, adb, the network), fit for a console line: CR,
// LF and tab as \r \n \t, other C0 controls and DEL as \xHH, every other
// character that escapedOnConsole names as \uHHHH, so that it can neither end
// the line, nor steer the terminal, nor make the line read other than its
// bytes. Everything else, backslashes and bytes that are not valid UTF-8
// included, stays as it is: text without such characters is unchanged.
std::string consoleSafe(std::string_view s);

// An error built from a format; a %w argument becomes the attached cause.
Error errorf(std::string_view fmt, std::initializer_list<FormatArg> args);

// "12 bytes", "3.4 KiB", "256.0 MiB": a size for the console.
std::string sizeText(unsigned long long bytes);

} // namespace core
