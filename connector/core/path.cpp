#include "core/path.h"

#include <vector>

namespace core {

std::string cleanPath(std::string_view path, char sep) {
    auto isSep = [&](char c) { return c == sep || (sep == '\\' && c == '/'); };
    std::string volume;
    if (sep == '\\' && path.size() >= 2 && path[1] == ':') {
        volume = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    bool rooted = !path.empty() && isSep(path[0]);
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSep(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !isSep(path[i])) ++i;
        std::string_view part = path.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = volume;
    if (rooted) out += sep;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += sep;
        out += parts[k];
    }
    if (out.empty() || out == volume) out += rooted ? std::string(1, sep) : ".";
    return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts, char sep) {
    std::string joined;
    for (auto p : parts) {
        if (p.empty()) continue;
        if (!joined.empty()) joined += sep;
        joined += p;
    }
    if (joined.empty()) return "";
    return cleanPath(joined, sep);
}

} // namespace core
