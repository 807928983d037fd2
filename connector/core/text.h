#pragma once
// Text helpers shared by every subsystem. Text is UTF-8; "white space" is
// the Unicode white-space set: space, \t \n \v \f \r, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// Decodes one UTF-8 sequence at s[i]: {code point, length}; {-1, 1} for an invalid byte.
std::pair<long, size_t> decodeUtf8(std::string_view s, size_t i);

bool isUnicodeSpace(long cp);
std::string_view trimSpace(std::string_view s);
std::vector<std::string_view> splitFields(std::string_view s);  // at runs of white space
std::vector<std::string_view> splitLines(std::string_view s);   // at every '\n'
std::string asciiLower(std::string_view s);
// Equal but for the case of ASCII letters (header names, DNS labels).
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);
bool contains(std::string_view s, std::string_view needle);
bool startsWith(std::string_view s, std::string_view prefix);

// Two lower-case hex digits for a byte.
void appendHexByte(std::string& out, unsigned char b);
std::string hexText(std::string_view bytes);
// The value of one hex digit, either case; -1 for any other character.
int hexDigitValue(char c);

// Text for HTML, in element text and in quoted attributes: & ' < > " escaped.
std::string htmlEscape(std::string_view s);

} // namespace core
