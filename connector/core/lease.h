#pragma once
// Something held for as long as a value that depends on it lives: a run's
// share of the output budget, say, that travels with the output into the
// reply and is let go only once the reply has been written or lost. The
// layers that carry it need not know what it holds. Copies share one hold;
// the last copy to go lets it go.
#include <memory>
#include <utility>

namespace core {

class Lease {
public:
    Lease() = default;
    explicit Lease(std::shared_ptr<const void> held) : held_(std::move(held)) {}

    bool holds() const { return held_ != nullptr; }
    void release() { held_.reset(); }

private:
    std::shared_ptr<const void> held_;
};

} // namespace core
