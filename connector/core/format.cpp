#include "core/format.h"

#include "core/text.h"

namespace core {
namespace {

std::string argText(const FormatArg& a) {
    if (auto s = std::get_if<std::string_view>(&a.value)) return std::string(*s);
    if (auto n = std::get_if<std::int64_t>(&a.value)) return std::to_string(*n);
    if (auto u = std::get_if<std::uint64_t>(&a.value)) return std::to_string(*u);
    return (*std::get_if<const Error*>(&a.value))->message;
}

} // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decodeUtf8(s, i);
        if (cp < 0) {  // invalid byte
            out += "\\x";
            appendHexByte(out, static_cast<unsigned char>(s[i]));
            i += 1;
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (cp < 0x20 || cp == 0x7f) {
                out += "\\x";
                appendHexByte(out, static_cast<unsigned char>(cp));
            } else if ((cp >= 0x80 && cp < 0xa0) || cp == 0xad || cp == 0x2028 || cp == 0x2029 ||
                       cp == 0xfeff) {
                out += "\\u";
                appendHexByte(out, static_cast<unsigned char>(cp >> 8));
                appendHexByte(out, static_cast<unsigned char>(cp));
            } else {
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string visibleControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decodeUtf8(s, i);
        if (cp < 0) {  // a stray byte is no control in UTF-8: a cut character stays cut
            out += s[i];
            i += 1;
            continue;
        }
        if (cp == '\r') out += "\\r";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\t') out += "\\t";
        else if (cp < 0x20 || cp == 0x7f) {
            out += "\\x";
            appendHexByte(out, static_cast<unsigned char>(cp));
        } else if (cp >= 0x80 && cp < 0xa0) {
            out += "\\u00";
            appendHexByte(out, static_cast<unsigned char>(cp));
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%' || i + 1 == fmt.size()) {
            out += c;
            continue;
        }
        char verb = fmt[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        if (next == args.end()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        const FormatArg& a = *next++;
        if (verb == 'q') out += quote(argText(a));
        else out += argText(a);  // %s %d %v %w
    }
    return out;
}

Error errorf(std::string_view fmt, std::initializer_list<FormatArg> args) {
    Error e{format(fmt, args), nullptr};
    for (const auto& a : args)
        if (auto err = std::get_if<const Error*>(&a.value)) e.cause = std::make_shared<const Error>(**err);
    return e;
}

} // namespace core
