#include "discovery/shared_listen.h"

#include <stdexcept>

namespace discovery {

MdnsFindings SharedListen::operator()(const std::vector<IPv4>& own) {
    std::shared_ptr<Round> round;
    {
        std::unique_lock lock(m_);
        if (current_ && current_->own == own) {
            round = current_;
            ++round->joined;
            ended_.wait(lock, [&] { return round->ended; });
            // Each scan gets a copy of its own, and a failure of its own: the
            // findings are merged into results of each scan's, and an
            // exception object is never shared between threads.
            if (!round->failure.empty()) throw std::runtime_error(round->failure);
            return round->findings;
        }
        round = current_ = std::make_shared<Round>();
        round->own = own;
    }
    auto end = [&](MdnsFindings found, std::string failure) {
        std::lock_guard lock(m_);
        round->findings = std::move(found);
        round->failure = std::move(failure);
        round->ended = true;
        if (current_ == round) current_.reset();
        ended_.notify_all();
    };
    try {
        MdnsFindings found = query_(own);
        end(found, {});
        return found;
    } catch (const std::exception& e) {
        end({}, e.what()[0] ? e.what() : "the mDNS listen failed");
        throw;
    }
}

size_t SharedListen::joined() const {
    std::lock_guard lock(m_);
    return current_ ? current_->joined : 0;
}

} // namespace discovery
