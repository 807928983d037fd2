#include "discovery/shared_listen.h"

namespace discovery {

MdnsFindings SharedListen::operator()(const std::vector<IPv4>& own) {
    std::promise<MdnsFindings> promise;
    auto mine = std::make_shared<Round>(Round{own, promise.get_future().share()});
    std::shared_future<MdnsFindings> joined;
    {
        std::lock_guard lock(m_);
        if (current_ && current_->own == own) {
            joined = current_->findings;
            ++current_->joined;
        } else {
            current_ = mine;
        }
    }
    // A copy: each scan merges the findings into results of its own.
    if (joined.valid()) return joined.get();
    MdnsFindings found;
    try {
        found = query_(own);
    } catch (...) {
        // The scans that joined fail as this one does.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(m_);
        if (current_ == mine) current_.reset();
        throw;
    }
    {
        std::lock_guard lock(m_);
        if (current_ == mine) current_.reset();
    }
    promise.set_value(found);
    return found;
}

size_t SharedListen::joined() const {
    std::lock_guard lock(m_);
    return current_ ? current_->joined : 0;
}

} // namespace discovery
