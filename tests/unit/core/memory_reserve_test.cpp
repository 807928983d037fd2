#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/memory_reserve.h"
#include "support/process.h"

using testing_support::addressSpaceInUse;

namespace {

// In a child process whose address space is capped just above what it uses
// and then filled: the first allocation that fails is served from the
// reserve, the next one fails, and the reserve comes back once there is room.
void reserveUnderACap() {
    constexpr size_t MiB = size_t(1) << 20;
    core::armMemoryReserve(64 * MiB);
    if (!core::memoryReserveHeld()) std::_Exit(10);
    rlimit cap{};
    getrlimit(RLIMIT_AS, &cap);
    rlimit tight = cap;
    tight.rlim_cur = addressSpaceInUse() + 32 * MiB;
    if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(11);
    std::vector<void*> filler;
    filler.reserve(1024);
    while (void* p = std::malloc(MiB)) filler.push_back(p);  // malloc never spends the reserve
    // Called by name: a new-expression whose result goes unused may be left out.
    void* first = nullptr;
    try {
        first = ::operator new(48 * MiB);
    } catch (const std::bad_alloc&) {
        std::_Exit(12);
    }
    if (core::memoryReserveHeld()) std::_Exit(13);
    try {
        ::operator delete(::operator new(48 * MiB));
        std::_Exit(14);
    } catch (const std::bad_alloc&) {
    }
    ::operator delete(first);
    for (void* p : filler) std::free(p);
    setrlimit(RLIMIT_AS, &cap);
    core::rearmMemoryReserve();
    std::_Exit(core::memoryReserveHeld() ? 0 : 15);
}

TEST(MemoryReserveDeathTest, AFailedAllocationSpendsTheReserveOnceAndItComesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator reports a failed allocation instead of calling the handler";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(reserveUnderACap(), ::testing::ExitedWithCode(0), "");
}

} // namespace
