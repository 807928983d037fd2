#include "host/flags.h"

#include <cerrno>
#include <cstdlib>

#include "adb/names.h"
#include "core/format.h"
#include "core/product.h"
#include "core/text.h"

namespace host {
namespace {

// Each flag names the one Options member it sets; exactly one of the three is set.
struct FlagDef {
    const char* name;
    const char* help;         // Polish / English; "ADB" stands for the platform's adb file name
    const char* defaultText;  // shown in the usage when not empty
    std::string Options::*text = nullptr;
    long long Options::*number = nullptr;
    bool Options::*toggle = nullptr;

    const char* type() const { return text ? "string" : number ? "int" : ""; }
};

// In name order, as the usage lists them.
const FlagDef flagDefs[] = {
    {"adb", "ścieżka do ADB (opcjonalnie) / path to ADB (optional)", "", &Options::adb},
    {"no-browser", "nie otwieraj przeglądarki / do not open the browser", "", nullptr, nullptr, &Options::noBrowser},
    {"origin", "dodatkowa dozwolona strona, np. http://localhost:3000 / one more allowed page, e.g. http://localhost:3000",
     "", &Options::origin},
    {"port", "port API (tylko 127.0.0.1) / API port (127.0.0.1 only)", "8766", nullptr, &Options::port},
    {"version", "pokaż wersję i zakończ / print the version and exit", "", nullptr, nullptr, &Options::version},
};

const FlagDef* findFlag(const std::string& name) {
    for (const auto& f : flagDefs)
        if (name == f.name) return &f;
    return nullptr;
}

std::optional<bool> parseBool(const std::string& s) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
        if (s == t) return true;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
        if (s == f) return false;
    return std::nullopt;
}

// A signed 64-bit integer: an optional sign, then decimal digits, or 0x/0o/0b
// or a leading 0 for hex, octal and binary; underscores are allowed only
// after such a prefix. `range` tells a number too large from a malformed one.
std::optional<long long> parseInt(std::string s, bool& range) {
    range = false;
    if (s.empty()) return std::nullopt;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.erase(0, 1);
    }
    int base = 10;
    bool prefixed = false;
    if (s.size() > 1 && s[0] == '0') {
        char p = char(s[1] | 0x20);
        if (p == 'x') { base = 16; s.erase(0, 2); prefixed = true; }
        else if (p == 'o') { base = 8; s.erase(0, 2); prefixed = true; }
        else if (p == 'b') { base = 2; s.erase(0, 2); prefixed = true; }
        else { base = 8; s.erase(0, 1); prefixed = true; }
    }
    if (prefixed) {
        std::string clean;
        for (char c : s)
            if (c != '_') clean += c;
        s = clean;
    }
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10 : 99;
        if (d >= base) return std::nullopt;
    }
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), nullptr, base);
    if (errno == ERANGE || v > (neg ? 9223372036854775808ULL : 9223372036854775807ULL)) {
        range = true;
        return std::nullopt;
    }
    return neg ? (long long)(0 - v) : (long long)v;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The two checks below see the host in lower case.

// A DNS name or an IPv4 address: labels of letters, digits and inner hyphens.
bool isHostName(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    size_t start = 0;
    while (start <= h.size()) {
        size_t dot = h.find('.', start);
        size_t end = dot == std::string::npos ? h.size() : dot;
        if (end == start || end - start > 63) return false;
        for (size_t i = start; i < end; ++i)
            if (!isDigit(h[i]) && !(h[i] >= 'a' && h[i] <= 'z') && h[i] != '-') return false;
        if (h[start] == '-' || h[end - 1] == '-') return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return true;
}

// "[...]" around hex digits, colons and (for an embedded IPv4) dots.
bool isBracketedIpv6(const std::string& h) {
    if (h.size() < 4 || h.front() != '[' || h.back() != ']') return false;
    if (h.find(':') == std::string::npos) return false;
    for (size_t i = 1; i + 1 < h.size(); ++i) {
        char c = h[i];
        if (!isDigit(c) && !(c >= 'a' && c <= 'f') && c != ':' && c != '.') return false;
    }
    return true;
}

} // namespace

std::optional<std::string> originFromFlag(const std::string& value) {
    std::string v = value;
    while (!v.empty() && v.back() == '/') v.pop_back();
    size_t sep = v.find("://");
    if (sep == std::string::npos) return std::nullopt;
    std::string scheme = core::asciiLower(v.substr(0, sep));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string rest = v.substr(sep + 3);
    // The host, then ":port"; a bracketed IPv6 address holds colons itself.
    size_t hostEnd = rest.find(':');
    if (rest.starts_with('[')) {
        size_t close = rest.find(']');
        hostEnd = close == std::string::npos ? close : close + 1;
    }
    std::string host = core::asciiLower(rest.substr(0, hostEnd));
    std::string portText = hostEnd == std::string::npos ? "" : rest.substr(hostEnd);
    if (!isHostName(host) && !isBracketedIpv6(host)) return std::nullopt;
    std::string origin = scheme + "://" + host;
    if (portText.empty()) return origin;
    if (portText[0] != ':' || portText.size() < 2 || portText.size() > 6) return std::nullopt;
    long port = 0;
    for (size_t i = 1; i < portText.size(); ++i) {
        if (!isDigit(portText[i])) return std::nullopt;
        port = port * 10 + (portText[i] - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) return origin;
    return origin + ":" + std::to_string(port);
}

std::string usageText(const std::string& program) {
    std::string out = "Usage of " + program + ":\n";
    for (const auto& f : flagDefs) {
        std::string line = std::string("  -") + f.name;
        if (*f.type()) line += std::string(" ") + f.type();
        line += line.size() <= 4 ? "\t" : "\n    \t";
        std::string help = f.help;
        for (size_t at; (at = help.find("ADB")) != std::string::npos;) help.replace(at, 3, adb::toolNames().exe);
        line += help;
        if (*f.defaultText) line += std::string(" (default ") + f.defaultText + ")";
        out += line + "\n";
    }
    return out;
}

namespace {

// The value of a flag into the options: nullopt, or the error's text.
std::optional<std::string> setValue(Options& o, const FlagDef& def, const std::string& name, const std::string& value) {
    if (def.toggle) {
        auto b = parseBool(value);
        if (!b) return core::format("invalid boolean value %q for -%s: parse error", {value, name});
        o.*def.toggle = *b;
    } else if (def.number) {
        bool range = false;
        auto v = parseInt(value, range);
        if (!v) return core::format("invalid value %q for flag -%s: %s", {value, name, range ? "value out of range" : "parse error"});
        o.*def.number = *v;
    } else {
        o.*def.text = value;
    }
    return std::nullopt;
}

// What no single flag can check: nullopt, or the error's text.
std::optional<std::string> checkOptions(Options& o) {
    // A port that cannot be listened on is a mistake, not a copy already running.
    if (o.port < 1 || o.port > 65535)
        return core::format("invalid value %q for flag -port: a port from 1 to 65535", {std::to_string(o.port)});
    if (!o.origin.empty()) {
        auto origin = originFromFlag(o.origin);
        if (!origin)
            return core::format("invalid value %q for flag -origin: not an origin "
                                "(http:// or https://, a host, an optional port, nothing after it)",
                                {o.origin});
        o.origin = *origin;
    }
    return std::nullopt;
}

} // namespace

FlagOutcome parseFlags(const std::string& program, const std::vector<std::string>& args) {
    FlagOutcome r;
    auto failWith = [&](const std::string& error) {
        r.exitStatus = 2;
        r.message = error + "\n" + usageText(program);
        return r;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s.size() < 2 || s[0] != '-') {
            r.options.ignored.assign(args.begin() + i, args.end());
            break;
        }
        size_t dashes = s[1] == '-' ? 2 : 1;
        if (s == "--") {  // ends the flags
            r.options.ignored.assign(args.begin() + i + 1, args.end());
            break;
        }
        std::string name = s.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') return failWith("bad flag syntax: " + s);
        std::optional<std::string> value;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const FlagDef* def = findFlag(name);
        if (!def && (name == "help" || name == "h")) {
            r.exitStatus = 0;
            r.message = usageText(program);
            return r;
        }
        if (!def) return failWith("flag provided but not defined: -" + name);
        // A toggle takes a value only after "="; any other flag also the next argument.
        if (!value && def->toggle) value = "true";
        if (!value) {
            if (i + 1 >= args.size()) return failWith("flag needs an argument: -" + name);
            value = args[++i];
        }
        if (auto error = setValue(r.options, *def, name, *value)) return failWith(*error);
    }
    if (r.options.version) {
        r.exitStatus = 0;
        r.output = "Korvane Pro Connector " + core::connectorVersion + "\n";
        return r;
    }
    if (auto error = checkOptions(r.options)) return failWith(*error);
    return r;
}

} // namespace host
