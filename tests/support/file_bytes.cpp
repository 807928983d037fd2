/*
 * Compares files, writes repeatable pseudo-random files and checks the structure of PNG images.
 * Files are handled in 64 KiB pieces, so large ones need little memory, while decodePng takes a
 * whole image in a string and reports the first problem it meets as text.
 */
#include "support/file_bytes.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

#include <zlib.h>

namespace testing_support {

namespace fs = std::filesystem;

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 16), q(1 << 16);
    for (;;) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount()) return false;
        // Two equal files of 100000 bytes give 65536, then 34464, then 0. Zero bytes without end
        // of file is a read error and counts as different.
        if (x.gcount() == 0) return x.eof() && y.eof();
        if (!std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
}

void writeNoise(const fs::path& p, size_t size) {
    // Seeding with the size gives the same bytes each time for a given size.
    std::mt19937_64 rng(size);
    std::ofstream out(p, std::ios::binary);
    std::vector<uint64_t> piece(8192);
    for (size_t left = size; left > 0;) {
        for (auto& v : piece) v = rng();
        size_t n = std::min(left, piece.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(n));
        left -= n;
    }
}

namespace {
uint32_t be32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

} // namespace

Png decodePng(const std::string& png) {
    Png r;
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {"no PNG signature"};
    std::string idat;
    bool ended = false;
    for (size_t at = 8; at + 12 <= png.size() && !ended;) {
        uint32_t len = be32(png, at);
        if (at + 12 + len > png.size()) return {"a chunk runs past the end"};
        // The CRC covers type and data but not the length, so the two are cut out as one piece.
        std::string typeAndData = png.substr(at + 4, 4 + len);
        auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size()));
        if (crc != be32(png, at + 8 + len)) return {"bad CRC in " + typeAndData.substr(0, 4)};
        std::string type = typeAndData.substr(0, 4), data = typeAndData.substr(4);
        if (type == "IHDR") {
            r.width = be32(data, 0);
            r.height = be32(data, 4);
            if (data.substr(8, 5) != std::string("\x08\x02\x00\x00\x00", 5)) return {"not 8-bit RGB"};
        }
        // One zlib stream may be spread over several IDAT chunks, so they are joined before
        // inflating.
        if (type == "IDAT") idat += data;
        ended = type == "IEND";
        at += 12 + len;
    }
    if (!ended) return {"no IEND"};
    // A row is a filter byte plus 3 bytes per pixel: 2 by 2 pixels give 2 * (1 + 6) = 14. The
    // spare byte lets a stream that is one byte too long show up as a wrong size.
    uLongf expected = uLongf(r.height) * (1 + 3 * uLongf(r.width)), size = expected + 1;
    std::string raw(size, '\0');
    if (::uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                     uLong(idat.size())) != Z_OK)
        return {"IDAT does not inflate"};
    if (size != expected) return {"IDAT holds " + std::to_string(size) + " bytes, not " + std::to_string(expected)};
    return r;
}

} // namespace testing_support
