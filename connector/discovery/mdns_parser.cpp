#include "discovery/mdns_parser.h"

#include "core/text.h"

namespace discovery {

const boost::regex& mdnsLinePattern() {
    // \s and \S are the five blanks space, \t, \n, \r and \f; \d is an ASCII digit.
    static const boost::regex re(
        R"(^([^ \t\n\r\f]+)[ \t\n\r\f]+(_adb-tls-(?:connect|pairing)|_adb)\._tcp\.?[ \t\n\r\f]+)"
        R"(([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+):([0-9]+))");
    return re;
}

std::vector<found> parseMdns(const std::string& output) {
    std::vector<found> out;
    for (std::string_view raw : core::splitLines(output)) {
        std::string line(core::trimSpace(raw));
        boost::smatch m;
        if (!boost::regex_search(line, m, mdnsLinePattern(), boost::match_single_line | boost::match_continuous))
            continue;
        std::string type = m[2].str();
        out.push_back({m[3].str() + ":" + m[4].str(), m[3].str(), m[1].str(),
                       core::contains(type, "pairing") ? "pairing" : "mdns", ""});
    }
    return out;
}

} // namespace discovery
