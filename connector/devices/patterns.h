#pragma once
// The input patterns of the device routes and the address normaliser.
#include <string>
#include <string_view>
#include <utility>

#include <boost/regex.hpp>

namespace devices {

const boost::regex& serialPattern();    // ^[A-Za-z0-9._:\-\[\]%]{1,128}$
const boost::regex& addrPattern();      // ^[A-Za-z0-9.\-\[\]:%]{1,100}$
const boost::regex& pairCodePattern();  // ^[0-9]{6}$

// True when the pattern matches the whole text.
bool wholeMatch(const boost::regex& pattern, const std::string& text);

// The trimmed address, with ":5555" when it names no port; false when unacceptable.
std::pair<std::string, bool> normAddr(std::string_view text);

} // namespace devices
