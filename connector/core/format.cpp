#include "core/format.h"

#include <cstdio>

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

bool escapedOnConsole(long cp) {
    if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) return true;  // C0, DEL, C1
    switch (cp) {
    case 0xad:                  // soft hyphen: unseen unless a line breaks there
    case 0x061c:                // Arabic letter mark
    case 0x200b:                // zero-width space
    case 0x200e: case 0x200f:   // left-to-right and right-to-left marks
    case 0x2028: case 0x2029:   // line and paragraph separators
    case 0xfeff:                // byte-order mark, zero-width no-break space
        return true;
    default:
        // Bidi embeddings and overrides, bidi isolates: the line would read
        // in an order that is not the order of its bytes.
        return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
    }
}

namespace {

// \xHH for C0 controls and DEL, \uHHHH for every other character shown escaped.
void appendEscaped(std::string& out, long cp) {
    if (cp < 0x80) {
        out += "\\x";
        appendHexByte(out, static_cast<unsigned char>(cp));
        return;
    }
    out += "\\u";
    appendHexByte(out, static_cast<unsigned char>(cp >> 8));
    appendHexByte(out, static_cast<unsigned char>(cp));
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
            if (escapedOnConsole(cp)) appendEscaped(out, cp);
            else out.append(s.substr(i, len));
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string consoleSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decodeUtf8(s, i);
        if (cp < 0) {
            // A stray byte is no control in UTF-8, the console's encoding: a
            // UTF-8 reader shows it as a replacement character, so a cut
            // character stays cut.
            out += s[i];
            i += 1;
            continue;
        }
        if (cp == '\r') out += "\\r";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\t') out += "\\t";
        else if (escapedOnConsole(cp)) appendEscaped(out, cp);
        else out.append(s.substr(i, len));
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

std::string sizeText(unsigned long long bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = double(bytes) / 1024;
    int u = 0;
    while (v >= 1024 && u < 3) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

} // namespace core
