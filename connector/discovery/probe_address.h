#pragma once
// The one address a name probe may ask about a device that a serial (or
// another "host:port" text from adb or the network) stands for.
#include <optional>
#include <string>
#include <string_view>

namespace discovery {

// The dotted IPv4 address of a text that is exactly "A.B.C.D:PORT" and whose
// address lies in 10/8, 172.16/12 or 192.168/16; nullopt for anything else.
// Each of A-D is 0-255 in decimal digits without a leading zero (a lone "0"
// is fine): resolvers read "010" as octal, so a padded octet could reach
// another host than the one checked here. PORT is 1-65535 in decimal digits
// alone, without a leading zero either.
std::optional<std::string> nameProbeAddress(std::string_view serial);

} // namespace discovery
