#pragma once
// Lexical path cleaning and joining; the file system is never asked.
#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

// Doubled separators and "." dropped, ".." resolved against the part before
// it, no trailing separator; the empty result is ".". With sep '\\' both
// slashes count and a drive prefix such as "C:" is kept.
std::string cleanPath(std::string_view path, char sep = '/');

// Joins the non-empty parts with sep and cleans the result.
std::string joinPath(std::initializer_list<std::string_view> parts, char sep);

} // namespace core
