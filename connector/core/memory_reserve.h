#pragma once
// A block of address space held back for the moment an allocation fails.
// Some destructors allocate (a JSON object's does), and one that cannot
// ends the program; with the reserve, the first failure frees the block and
// the allocation is tried again. Once spent, it is taken again when room
// has come back.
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
