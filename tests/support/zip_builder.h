#pragma once
// Builds zip archives in memory for the installation tests.
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
    std::string name;  // a name ending in "/" is a folder
    std::string data;
    bool compress = true;
};

std::string buildZip(const std::vector<ZipEntry>& entries);

// Flips the first byte of `marker`'s stored copy so that its checksum no longer matches.
std::string corruptStoredEntry(std::string archive, const std::string& marker);

} // namespace testing_support
