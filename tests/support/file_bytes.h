#pragma once
// Files of test bytes, compared a piece at a time, and PNG images read with
// zlib, independently of whoever wrote them.
#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

// Whether two files hold the same bytes, read a piece at a time.
bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// `size` bytes that repeat nowhere, written a piece at a time.
void writeNoise(const std::filesystem::path& p, size_t size);

struct Png {
    std::string error;  // empty when the image decoded
    uint32_t width = 0, height = 0;
};

// Reads a PNG with zlib: every chunk's CRC, the header, and IDAT inflated to
// the size of its 8-bit RGB rows.
Png decodePng(const std::string& png);

} // namespace testing_support
