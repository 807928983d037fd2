/*
 * Makes uniquely named scratch folders that are deleted with their object, and converts paths and
 * whole files to and from strings.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "korvane-test-%08x", unsigned(random()));
        path = fs::temp_directory_path() / name;
        // False means that the name is already taken, so another is drawn; other failures throw.
        if (fs::create_directory(path)) return;
    }
}

std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

fs::path fromUtf8(const std::string& s) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

// An empty leaf is handled apart because appending an empty path would add a trailing separator.
std::string TempDir::str(const std::string& leaf) const { return utf8(leaf.empty() ? path : path / fromUtf8(leaf)); }

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace testing_support
