#pragma once
// Reply values and their encoding. A reply is a nlohmann::ordered_json whose
// objects keep the order their members were added in: records add their
// fields in declaration order, maps are added through `mapObject`, which sorts.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace core {

using Json = nlohmann::ordered_json;

// A JSON object from a map: members in ascending byte order of their keys.
Json mapObject(const std::map<std::string, Json>& members);
Json mapObject(std::map<std::string, Json>&& members);  // moves the values
Json mapObject(const std::map<std::string, std::string>& members);

// Compact JSON text, no trailing line feed. "<", ">", "&", U+2028 and U+2029
// are escaped; bytes that are not valid UTF-8 become U+FFFD.
std::string encodeJson(const Json& value);

} // namespace core
