#pragma once
// Reply values and their encoding. A reply is a nlohmann::ordered_json whose
// objects keep the order their members were added in: records add their
// fields in declaration order, maps are added through `mapObject`, which sorts.
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// The same text written in parts, for large replies: strings of at least
// `largeBytes` are escaped only as their part is taken, so the reply never
// exists as a second, escaped copy beside the value. `tail` follows the text.
class JsonWriter {
public:
    explicit JsonWriter(Json value, std::string_view tail = "", size_t largeBytes = 65536);
    JsonWriter(const JsonWriter&) = delete;  // pieces point into the value

    size_t size() const { return size_; }  // the whole text, tail included
    // Appends the next part, at least `want` bytes unless the text ends
    // first (an escape is never split, so a little more may come); false
    // once everything has been given.
    bool next(std::string& out, size_t want);

private:
    struct Piece {
        std::string text;                     // encoded already
        const std::string* large = nullptr;  // or a string of value_, escaped when taken
    };
    Json value_;
    std::vector<Piece> pieces_;
    size_t piece_ = 0, pos_ = 0, size_ = 0;
};

} // namespace core
