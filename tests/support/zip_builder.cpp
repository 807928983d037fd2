/*
 * Builds a zip archive in a memory buffer through libzip and can damage one stored entry of it.
 */
#include "support/zip_builder.h"

#include <stdexcept>

#include <zip.h>

namespace testing_support {

std::string buildZip(const std::vector<ZipEntry>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open_from_source");
    // zip_close releases the archive's reference to the source; this extra one keeps the buffer
    // alive to be read back below, until zip_source_free.
    zip_source_keep(src);
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The bytes are not copied and are read only at zip_close, so `entries` must stay
        // unchanged until then.
        zip_source_t* data = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        zip_int64_t idx = zip_file_add(za, e.name.c_str(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, zip_uint64_t(idx), e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close");
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    std::string out(size_t(size), '\0');
    zip_source_read(src, out.data(), zip_uint64_t(size));
    zip_source_close(src);
    zip_source_free(src);
    return out;
}

std::string corruptStoredEntry(std::string archive, const std::string& marker) {
    size_t at = archive.find(marker);
    if (at == std::string::npos) throw std::runtime_error("marker not found");
    // Flipping one bit keeps the length, so the offsets in the archive still hold: 'C' (0x43)
    // becomes 'c' (0x63). The marker must belong to an uncompressed entry to be found as plain
    // text.
    archive[at] = char(archive[at] ^ 0x20);
    return archive;
}

} // namespace testing_support
