#include "discovery/name_probes.h"

#include <condition_variable>
#include <mutex>

#include "discovery/cast_probes.h"
#include "discovery/lookups.h"

namespace discovery {

namespace {

struct Host {
    bool reverseWanted = false, castDone = false, reverseDone = false;
    ProbedName name;
    // A Cast name makes the reverse one unneeded.
    bool settled() const { return castDone && (!reverseWanted || reverseDone || !name.cast.empty()); }
};

// The answers, written by the probes' threads under the lock.
struct Answers {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, Host> hosts;
};

class PooledProbes final : public NameProbes {
public:
    PooledProbes()
        : answers_(std::make_shared<Answers>()),
          cast_([a = answers_](const std::string& host, std::string name) {
              std::lock_guard<std::mutex> l(a->m);
              Host& h = a->hosts[host];
              h.castDone = true;
              h.name.cast = std::move(name);
              a->cv.notify_all();
          }),
          lookups_([a = answers_](const std::string& ip, std::string name) {
              std::lock_guard<std::mutex> l(a->m);
              Host& h = a->hosts[ip];
              h.reverseDone = true;
              h.name.reverse = std::move(name);
              a->cv.notify_all();
          }) {}

    void castAndReverse(const std::string& ip) override {
        {
            std::lock_guard<std::mutex> l(answers_->m);
            answers_->hosts[ip].reverseWanted = true;
        }
        cast_.add(ip);
        lookups_.add(ip);
    }
    void castOnly(const std::string& host) override {
        {
            std::lock_guard<std::mutex> l(answers_->m);
            answers_->hosts[host];
        }
        cast_.add(host);
    }
    std::map<std::string, ProbedName> finish(Deadline deadline) override {
        {
            std::unique_lock<std::mutex> l(answers_->m);
            answers_->cv.wait_until(l, deadline, [&] {
                for (const auto& [host, h] : answers_->hosts)
                    if (!h.settled()) return false;
                return true;
            });
        }
        cast_.stop();
        lookups_.stop();
        std::map<std::string, ProbedName> names;
        std::lock_guard<std::mutex> l(answers_->m);
        for (auto& [host, h] : answers_->hosts) names[host] = std::move(h.name);
        return names;
    }

private:
    std::shared_ptr<Answers> answers_;
    CastProbes cast_;
    Lookups lookups_;
};

class ProbesInLine final : public NameProbes {
public:
    ProbesInLine(std::function<std::string(const std::string&)> c, std::function<std::string(const std::string&)> h)
        : castName_(std::move(c)), hostName_(std::move(h)) {}
    void castAndReverse(const std::string& ip) override {
        names_[ip].cast = castName_(ip);
        if (names_[ip].cast.empty()) names_[ip].reverse = hostName_(ip);
    }
    void castOnly(const std::string& host) override { names_[host].cast = castName_(host); }
    std::map<std::string, ProbedName> finish(Deadline) override { return std::move(names_); }

private:
    std::function<std::string(const std::string&)> castName_, hostName_;
    std::map<std::string, ProbedName> names_;
};

} // namespace

std::unique_ptr<NameProbes> startNameProbes() { return std::make_unique<PooledProbes>(); }

std::function<std::unique_ptr<NameProbes>()> probesFrom(std::function<std::string(const std::string&)> castName,
                                                        std::function<std::string(const std::string&)> hostName) {
    return [castName, hostName]() -> std::unique_ptr<NameProbes> {
        return std::make_unique<ProbesInLine>(castName, hostName);
    };
}

} // namespace discovery
