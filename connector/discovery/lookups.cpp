#include "discovery/lookups.h"

#include <deque>
#include <list>
#include <mutex>

#include "core/thread_start.h"
#include "discovery/host_name.h"
#include "platform/net.h"

namespace discovery {

struct Lookups::Queue {
    std::deque<std::string> ips;  // guarded by the pool's lock
    std::mutex m;                 // held while `done` is called, and by stop()
    Done done;
    Resolve resolve;
    bool stopped = false;
};

namespace {

// The callers' queues that have lookups waiting, taken in turn.
struct Pool {
    std::mutex m;
    std::list<std::shared_ptr<Lookups::Queue>> waiting;
    size_t threads = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: a hung lookup may still end after main returns
    return *p;
}

// The next address, one queue after another; none: the thread ends.
std::shared_ptr<Lookups::Queue> next(Pool& p, std::string& ip) {
    std::lock_guard<std::mutex> l(p.m);
    while (!p.waiting.empty()) {
        auto q = std::move(p.waiting.front());
        p.waiting.pop_front();
        if (q->ips.empty()) continue;
        ip = std::move(q->ips.front());
        q->ips.pop_front();
        if (!q->ips.empty()) p.waiting.push_back(q);
        return q;
    }
    --p.threads;
    return nullptr;
}

void work() {
    Pool& p = pool();
    std::string ip;
    while (auto q = next(p, ip)) {
        auto name = q->resolve(ip);
        std::lock_guard<std::mutex> l(q->m);
        if (!q->stopped) q->done(ip, withoutTrailingDot(name.value_or("")));
    }
}

} // namespace

Lookups::Resolve Lookups::systemResolver() { return platform::reverseLookup; }

Lookups::Lookups(Done done, Resolve resolve) : queue_(std::make_shared<Queue>()) {
    queue_->done = std::move(done);
    queue_->resolve = std::move(resolve);
}

void Lookups::add(std::string ip) {
    Pool& p = pool();
    std::lock_guard<std::mutex> l(p.m);
    if (queue_->ips.empty()) p.waiting.push_back(queue_);
    queue_->ips.push_back(std::move(ip));
    if (p.threads >= kLookupThreads) return;
    ++p.threads;
    if (!core::startDetachedThread(work)) --p.threads;
}

void Lookups::stop() {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> l(p.m);
        queue_->ips.clear();
        p.waiting.remove(queue_);
    }
    std::lock_guard<std::mutex> l(queue_->m);
    queue_->stopped = true;
}

size_t lookupThreadsNow() {
    Pool& p = pool();
    std::lock_guard<std::mutex> l(p.m);
    return p.threads;
}

} // namespace discovery
