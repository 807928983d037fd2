#pragma once
// A few places for work under way (uploads, live lists): one is taken or
// refused at once, and comes back when the last holder of its lease lets go.
#include <atomic>
#include <memory>
#include <optional>

#include "core/lease.h"

namespace core {

class Places {
public:
    explicit Places(int most) : most_(most) {}
    // A place, or nullopt when all are taken.
    std::optional<Lease> take() {
        if (taken_->fetch_add(1) >= most_) {
            taken_->fetch_sub(1);
            return std::nullopt;
        }
        return Lease(std::make_shared<const Place>(taken_));
    }

private:
    struct Place {
        explicit Place(std::shared_ptr<std::atomic<int>> t) : taken(std::move(t)) {}
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { taken->fetch_sub(1); }
        std::shared_ptr<std::atomic<int>> taken;
    };
    int most_;
    std::shared_ptr<std::atomic<int>> taken_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace core
