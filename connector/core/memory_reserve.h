#pragma once
// A block of address space held back for the moment an allocation fails.
// Some destructors allocate (a JSON object's does), and one that cannot
// ends the program; with the reserve, the first failure frees the block and
// the allocation is tried again. Once spent, it is taken again when room
// has come back.
//
// What it covers: every allocation through operator new, in any thread (the
// new-handler is process-wide), once per arming. The next failure before it
// is taken again throws std::bad_alloc as usual, and it never covers malloc
// itself (C libraries such as libcurl see their NULL). The block is
// allocated but never touched, so it costs address space, not resident
// memory.
//
// Who arms and re-arms it: host::initProcess arms it once at start. It is
// taken again where the memory of a failed piece of work has just gone: by
// an I/O thread after a handler's exception ended its connection
// (gateway/server.cpp), and by a handler pool worker after each job, failed
// or not, since the check is cheap (gateway/handler_pool.cpp).
#include <cstddef>

namespace core {

inline constexpr size_t kMemoryReserve = size_t(16) << 20;

// Holds the reserve and installs the handler that spends it; once, at start.
void armMemoryReserve(size_t bytes = kMemoryReserve);

// Takes the reserve again if it was spent and room is there; cheap when not.
void rearmMemoryReserve();

// Whether the reserve is held now.
bool memoryReserveHeld();

} // namespace core
