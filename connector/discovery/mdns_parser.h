#pragma once
// adb's "mdns services" listing read into scan records; pure, no adb runs.
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "discovery/found.h"

namespace discovery {

// One service line: instance name, service type, IPv4 address and port.
const boost::regex& mdnsLinePattern();

// The records of the listing: Addr "ip:port", the instance as Name, Source
// "pairing" for pairing services and "mdns" for the rest.
std::vector<found> parseMdns(const std::string& output);

} // namespace discovery
