#pragma once
// One mDNS listen for the scans that run at the same time. A responder
// answers one of two identical queries sent together, and holds back an
// answer it has just sent, so two scans that each asked for themselves would
// each hear part of the network. A scan that starts while another one's
// listen is under way joins it and gets the same answers.
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/mdns_answers.h"
#include "discovery/subnets.h"

namespace discovery {

class SharedListen {
public:
    using Query = std::function<MdnsFindings(const std::vector<IPv4>& own)>;
    explicit SharedListen(Query query) : query_(std::move(query)) {}

    // The findings of the listen under way from the same addresses, or of a
    // new one that later scans may join until it ends.
    MdnsFindings operator()(const std::vector<IPv4>& own);

    // How many scans wait on the listen under way, beside the one that sent it.
    size_t joined() const;

private:
    struct Round {
        std::vector<IPv4> own;
        size_t joined = 0;
        bool ended = false;
        MdnsFindings findings;
        std::string failure;  // the query's exception, in words
    };
    Query query_;
    mutable std::mutex m_;
    std::condition_variable ended_;
    std::shared_ptr<Round> current_;  // the listen under way, if any
};

} // namespace discovery
