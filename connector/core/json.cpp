#include "core/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace core {
namespace {

// One character of a JSON string: its escape, or itself. `escapedSize`
// gives the length of what `appendEscaped` writes, without writing it.
size_t escapedSize(long cp, size_t len) {
    if (cp < 0) return 6;  // \ufffd
    switch (cp) {
    case '"': case '\\': case '\n': case '\r': case '\t': return 2;
    case '<': case '>': case '&': case 0x2028: case 0x2029: return 6;
    default: return cp < 0x20 ? 6 : len;
    }
}

void appendEscaped(std::string& out, std::string_view s, size_t i, long cp, size_t len) {
    if (cp < 0) {
        out += "\\ufffd";
        return;
    }
    switch (cp) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '<': out += "\\u003c"; break;
    case '>': out += "\\u003e"; break;
    case '&': out += "\\u0026"; break;
    case 0x2028: out += "\\u2028"; break;
    case 0x2029: out += "\\u2029"; break;
    default:
        if (cp < 0x20) {
            out += "\\u00";
            appendHexByte(out, static_cast<unsigned char>(cp));
        } else {
            out.append(s.substr(i, len));
        }
    }
}

// Escapes s from byte `from` on until `out` has grown by at least `want`
// bytes or s ends; returns where it stopped, always between characters.
size_t escapeSome(std::string& out, std::string_view s, size_t from, size_t want) {
    size_t start = out.size();
    size_t i = from;
    while (i < s.size() && out.size() - start < want) {
        auto [cp, len] = decodeUtf8(s, i);
        if (cp < 0) len = 1;
        appendEscaped(out, s, i, cp, len);
        i += len;
    }
    return i;
}

size_t escapedLength(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = decodeUtf8(s, i);
        if (cp < 0) len = 1;
        n += escapedSize(cp, len);
        i += len;
    }
    return n;
}

void encodeString(std::string& out, const std::string& s) {
    out += '"';
    escapeSome(out, s, 0, std::string::npos);
    out += '"';
}

// `large`, when given, is called for each string of at least `largeBytes`
// in place of its encoding: what was encoded so far is in `out`.
void encode(std::string& out, const Json& v, size_t largeBytes,
            const std::function<void(std::string&, const std::string&)>& large);

void encode(std::string& out, const Json& v, size_t largeBytes,
            const std::function<void(std::string&, const std::string&)>& large) {
    switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
        double d = v.get<double>();
        if (!std::isfinite(d)) { out += "null"; break; }
        char buf[32];
        if (d == std::floor(d) && std::fabs(d) < 1e21) snprintf(buf, sizeof buf, "%.0f", d);
        else snprintf(buf, sizeof buf, "%.17g", d);
        out += buf;
        break;
    }
    case Json::value_t::string: {
        const std::string& text = v.get_ref<const std::string&>();
        if (large && text.size() >= largeBytes) large(out, text);
        else encodeString(out, text);
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            encode(out, e, largeBytes, large);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            encodeString(out, it.key());
            out += ':';
            encode(out, it.value(), largeBytes, large);
        }
        out += '}';
        break;
    }
    default: out += "null"; break;
    }
}

} // namespace

Json mapObject(const std::map<std::string, Json>& members) {
    Json obj = Json::object();
    for (const auto& [k, v] : members) obj[k] = v;
    return obj;
}

Json mapObject(std::map<std::string, Json>&& members) {
    Json obj = Json::object();
    for (auto& [k, v] : members) obj[k] = std::move(v);
    return obj;
}

Json mapObject(const std::map<std::string, std::string>& members) {
    Json obj = Json::object();
    for (const auto& [k, v] : members) obj[k] = v;
    return obj;
}

std::string encodeJson(const Json& value) {
    std::string out;
    encode(out, value, 0, nullptr);
    return out;
}

JsonWriter::JsonWriter(Json value, std::string_view tail, size_t largeBytes) : value_(std::move(value)) {
    std::string text;
    encode(text, value_, largeBytes, [&](std::string& out, const std::string& large) {
        out += '"';
        pieces_.push_back({std::exchange(out, std::string(1, '"')), nullptr});
        pieces_.push_back({std::string(), &large});
        size_ += escapedLength(large);
    });
    text += tail;
    pieces_.push_back({std::move(text), nullptr});
    for (const auto& p : pieces_) size_ += p.text.size();
}

bool JsonWriter::next(std::string& out, size_t want) {
    size_t start = out.size();
    while (piece_ < pieces_.size() && out.size() - start < want) {
        Piece& p = pieces_[piece_];
        if (p.large) {
            pos_ = escapeSome(out, *p.large, pos_, want - (out.size() - start));
            if (pos_ < p.large->size()) continue;
        } else {
            size_t take = std::min(p.text.size() - pos_, want - (out.size() - start));
            out.append(p.text, pos_, take);
            pos_ += take;
            if (pos_ < p.text.size()) continue;
            p.text = std::string();
        }
        ++piece_;
        pos_ = 0;
    }
    return out.size() > start;
}

} // namespace core
