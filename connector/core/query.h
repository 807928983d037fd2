#pragma once
// The parameters of a request's query string, as a page's
// encodeURIComponent or URLSearchParams writes them.
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The first value of `key`, percent-decoded ("+" is a space); nullopt when
// the key is absent or its value is not well encoded (a "%" without two hex
// digits), so that a broken value is never taken for another one.
std::optional<std::string> queryValue(std::string_view query, std::string_view key);

} // namespace core
