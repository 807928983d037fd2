#include "host/flags.h"

#include <cerrno>
#include <cstdlib>

#include "core/format.h"

namespace host {
namespace {

// Each flag names the one Options member it sets; exactly one of the three is set.
struct FlagDef {
    const char* name;
    const char* help;
    const char* defaultText;  // shown in the usage when not empty
    std::string Options::*text = nullptr;
    long long Options::*number = nullptr;
    bool Options::*toggle = nullptr;

    const char* type() const { return text ? "string" : number ? "int" : ""; }
};

// In name order, as the usage lists them.
const FlagDef flagDefs[] = {
    {"adb", "ścieżka do adb.exe (opcjonalnie)", "", &Options::adb},
    {"no-browser", "nie otwieraj przeglądarki", "", nullptr, nullptr, &Options::noBrowser},
    {"origin", "dodatkowa dozwolona strona, np. http://localhost:3000", "", &Options::origin},
    {"port", "port API (tylko 127.0.0.1)", "8766", nullptr, &Options::port},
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

} // namespace

std::string usageText(const std::string& program) {
    std::string out = "Usage of " + program + ":\n";
    for (const auto& f : flagDefs) {
        std::string line = std::string("  -") + f.name;
        if (*f.type()) line += std::string(" ") + f.type();
        line += line.size() <= 4 ? "\t" : "\n    \t";
        line += f.help;
        if (*f.defaultText) line += std::string(" (default ") + f.defaultText + ")";
        out += line + "\n";
    }
    return out;
}

FlagOutcome parseFlags(const std::string& program, const std::vector<std::string>& args) {
    FlagOutcome r;
    auto failWith = [&](const std::string& error) {
        r.exitStatus = 2;
        r.message = error + "\n" + usageText(program);
        return r;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s.size() < 2 || s[0] != '-') break;
        size_t dashes = 1;
        if (s[1] == '-') {
            dashes = 2;
            if (s.size() == 2) break;  // "--" ends the flags
        }
        std::string name = s.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') return failWith("bad flag syntax: " + s);
        std::optional<std::string> value;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const FlagDef* def = findFlag(name);
        if (!def) {
            if (name == "help" || name == "h") {
                r.exitStatus = 0;
                r.message = usageText(program);
                return r;
            }
            return failWith("flag provided but not defined: -" + name);
        }
        if (def->toggle) {  // a value only after "="
            if (value) {
                auto b = parseBool(*value);
                if (!b) return failWith(core::format("invalid boolean value %q for -%s: parse error", {*value, name}));
                r.options.*def->toggle = *b;
            } else {
                r.options.*def->toggle = true;
            }
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) return failWith("flag needs an argument: -" + name);
            value = args[++i];
        }
        if (def->number) {
            bool range = false;
            auto v = parseInt(*value, range);
            if (!v) return failWith(core::format("invalid value %q for flag -%s: %s",
                                                 {*value, name, range ? "value out of range" : "parse error"}));
            r.options.*def->number = *v;
        } else {
            r.options.*def->text = *value;
        }
    }
    return r;
}

} // namespace host
