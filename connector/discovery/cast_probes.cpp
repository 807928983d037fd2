#include "discovery/cast_probes.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/curl_init.h"
#include "core/thread_start.h"
#include "discovery/budget.h"
#include "discovery/cast_name.h"

namespace discovery {

namespace {

FairBudget& inFlight() {
    static FairBudget b(kCastProbesInFlight);
    return b;
}

// While no part of the bound is free for this scan, it looks again this often.
constexpr int kWaitForPartMs = 20;

} // namespace

struct CastProbes::Transfer {
    std::string host;
    std::string body;
    core::CurlHandle client;
};

void CastProbes::add(std::string host) {
    std::lock_guard<std::mutex> l(m_);
    if (stopping_) return;
    queued_.push_back(std::move(host));
    if (!multi_) {
        core::ensureCurl();
        multi_ = curl_multi_init();
        if (!multi_) return;
        inFlight().join();
        if (!core::startThread(thread_, [this] { run(); })) {
            inFlight().leave();
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
            stopping_ = true;  // no thread: nothing more is asked
        }
        return;
    }
    curl_multi_wakeup(multi_);
}

void CastProbes::stop() {
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
        queued_.clear();
        if (multi_) curl_multi_wakeup(multi_);
    }
    for (auto& t : thread_) t.join();
    thread_.clear();
    std::lock_guard<std::mutex> l(m_);
    if (multi_) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        inFlight().leave();
    }
}

// Starts what the scan's part allows; true when some of the queue must wait for it.
bool CastProbes::startQueued(std::vector<Transfer*>& running) {
    std::lock_guard<std::mutex> l(m_);
    while (!queued_.empty()) {
        if (!inFlight().take(running.size())) return true;
        auto t = std::make_unique<Transfer>();
        t->host = std::move(queued_.front());
        queued_.pop_front();
        t->client = castRequest(t->host, t->body);
        if (t->client) curl_easy_setopt(t->client.get(), CURLOPT_PRIVATE, t.get());
        if (!t->client || curl_multi_add_handle(multi_, t->client.get()) != CURLM_OK) {
            inFlight().give();
            done_(t->host, "");
            continue;
        }
        running.push_back(t.release());
    }
    return false;
}

void CastProbes::run() {
    std::vector<Transfer*> running;
    auto end = [&](Transfer* t, bool answer) {
        curl_multi_remove_handle(multi_, t->client.get());
        inFlight().give();
        if (answer) done_(t->host, castNameOf(t->client.get(), t->body));
        running.erase(std::find(running.begin(), running.end(), t));
        delete t;
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> l(m_);
            if (stopping_) break;
        }
        bool waiting = startQueued(running);
        int still = 0;
        curl_multi_perform(multi_, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (t) end(t, true);
        }
        int timeout = waiting ? kWaitForPartMs : 1000;
        curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
    }
    while (!running.empty()) end(running.back(), false);
}

} // namespace discovery
