#include "core/json.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace core {
namespace {

void encodeString(std::string& out, const std::string& s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decodeUtf8(s, i);
        if (cp < 0) {
            out += "\\ufffd";
            i += 1;
            continue;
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
                out.append(s, i, len);
            }
        }
        i += len;
    }
    out += '"';
}

void encode(std::string& out, const Json& v) {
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
    case Json::value_t::string: encodeString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            encode(out, e);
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
            encode(out, it.value());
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
    encode(out, value);
    return out;
}

} // namespace core
