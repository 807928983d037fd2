#include "discovery/mdns_query.h"

#include "discovery/mdns_socket.h"

namespace discovery {

MdnsFindings queryMdns(const std::vector<IPv4>& ownAddresses, std::chrono::milliseconds listen) {
    MdnsAnswers answers(ownAddresses);
    // Every datagram to the end of the listening time: a flood only costs
    // its senders their own shares (MdnsAnswers).
    bool asked = askMdns(ownAddresses, dns::writeQuery(mdnsServiceTypes(), true), listen,
                         [&](const IPv4& from, uint16_t port, std::string_view bytes) {
                             answers.add(from, port, bytes);
                             return false;
                         });
    if (!asked) return {};
    return answers.findings();
}

} // namespace discovery
