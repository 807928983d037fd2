#include "devices/patterns.h"

#include "core/text.h"

namespace devices {

const boost::regex& serialPattern() {
    static const boost::regex re(R"(^[A-Za-z0-9._:\-\[\]%]{1,128}$)");
    return re;
}

const boost::regex& addrPattern() {
    static const boost::regex re(R"(^[A-Za-z0-9.\-\[\]:%]{1,100}$)");
    return re;
}

const boost::regex& pairCodePattern() {
    static const boost::regex re(R"(^[0-9]{6}$)");
    return re;
}

bool wholeMatch(const boost::regex& pattern, const std::string& text) {
    // No flag lets "$" match before a final line feed: the match must cover the text.
    return boost::regex_match(text, pattern, boost::match_single_line);
}

std::pair<std::string, bool> normAddr(std::string_view text) {
    std::string addr(core::trimSpace(text));
    if (!wholeMatch(addrPattern(), addr)) return {"", false};
    bool bracketed = core::startsWith(addr, "[") && addr.back() == ']';
    if (core::contains(addr, ":") && !bracketed) return {addr, true};
    return {addr + ":5555", true};
}

} // namespace devices
