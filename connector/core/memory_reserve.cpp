#include "core/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace core {

namespace {

std::atomic<void*> reserve{nullptr};
std::atomic<size_t> reserveSize{0};

// Called by operator new when it finds no memory: returning makes it try again.
void spendReserve() {
    if (void* block = reserve.exchange(nullptr)) {
        std::free(block);
        return;
    }
    throw std::bad_alloc();
}

} // namespace

void armMemoryReserve(size_t bytes) {
    reserveSize = bytes;
    std::set_new_handler(spendReserve);
    rearmMemoryReserve();
}

void rearmMemoryReserve() {
    if (reserve.load(std::memory_order_relaxed) || reserveSize.load(std::memory_order_relaxed) == 0) return;
    // Address space only: the pages are never touched, so nothing is resident.
    void* block = std::malloc(reserveSize);
    if (!block) return;
    void* none = nullptr;
    if (!reserve.compare_exchange_strong(none, block)) std::free(block);
}

bool memoryReserveHeld() { return reserve.load() != nullptr; }

} // namespace core
