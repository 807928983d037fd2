#include "adb/download.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <curl/curl.h>
#include <zip.h>

#include "adb/names.h"
#include "core/curl_handle.h"
#include "core/format.h"
#include "core/path.h"
#include "platform/console.h"
#include "platform/files.h"

namespace adb {

size_t progress::Write(std::string_view block) {
    n += std::int64_t(block.size());
    auto now = std::chrono::steady_clock::now();
    if (now - last > std::chrono::milliseconds(400)) {
        last = now;
        if (total > 0) {
            char buf[96];
            snprintf(buf, sizeof buf, "\r  %3d%%  %.1f / %.1f MB   ", int(n * 100 / total), double(n) / 1e6,
                     double(total) / 1e6);
            platform::writeStdout(buf);
        }
    }
    return block.size();
}

namespace {

struct Transfer {
    core::CurlHandle curl;
    std::string body;
    progress counter;
    bool started = false;  // the first body block arrived
    long status = 0;
    bool limitHit = false;
    bool outOfMemory = false;
};

size_t takeBody(Transfer* t, char* data, size_t len) {
    if (!t->started) {
        t->started = true;
        curl_easy_getinfo(t->curl.get(), CURLINFO_RESPONSE_CODE, &t->status);
        if (t->status != 200) return 0;  // the body of an error is not wanted
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->counter.total = length;
    }
    size_t room = size_t(kMaxArchiveBytes) - t->body.size();
    size_t take = std::min(room, len);
    t->body.append(data, take);
    t->counter.Write(std::string_view(data, take));
    if (take < len) {
        // Stop at the limit without an error; the rest is never read.
        t->limitHit = true;
        return 0;
    }
    return len;
}

// Called from libcurl's C code, which no exception may cross: a block that
// finds no memory ends the transfer.
size_t onBody(char* data, size_t, size_t len, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    try {
        return takeBody(t, data, len);
    } catch (const std::exception&) {
        t->outOfMemory = true;
        return 0;
    }
}

// The last element of an entry name, with / and \ both separators.
std::string lastElement(std::string_view name) {
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
    size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string zipErrorText(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return "zip: " + text;
}

} // namespace

namespace {

// The archive opened over the bytes in memory; discarded when it goes away.
struct Archive {
    zip_t* za = nullptr;
    ~Archive() {
        if (za) zip_discard(za);
    }
};

core::Status openArchive(const std::string& bytes, Archive& archive) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!src) return core::fail("zip: " + std::string(zip_error_strerror(&zerr)));
    archive.za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!archive.za) {
        std::string text = zip_error_strerror(&zerr);
        zip_source_free(src);
        zip_error_fini(&zerr);
        return core::fail("zip: " + text);
    }
    return {};
}

// The installed name of an archive entry, or "" when the entry is not installed:
// a file under "platform-tools/" whose last element is one of the tool names.
std::string installedName(std::string_view entry) {
    if (entry.substr(0, 15) != "platform-tools/") return "";
    if (entry.back() == '/' || entry.back() == '\\') return "";  // a folder
    std::string leaf = lastElement(entry);
    const auto& installed = toolNames().installed;
    return std::find(installed.begin(), installed.end(), leaf) == installed.end() ? "" : leaf;
}

// Copies at most kMaxFileBytes of an open entry into a file.
core::Status copyEntry(zip_file_t* zf, platform::File& file) {
    std::vector<char> buf(1 << 16);
    long long copied = 0;
    while (copied < kMaxFileBytes) {
        zip_uint64_t want = zip_uint64_t(std::min<long long>(buf.size(), kMaxFileBytes - copied));
        zip_int64_t got = zip_fread(zf, buf.data(), want);
        if (got < 0) return core::fail("zip: " + std::string(zip_file_strerror(zf)));
        if (got == 0) return {};
        if (auto st = platform::writeAll(file, std::string_view(buf.data(), size_t(got))); !st) return st;
        copied += got;
    }
    return {};
}

// Writes entry `index` to dir/<leaf>.tmp, then renames it to dir/<leaf>. A
// failed copy leaves the .tmp file behind.
core::Status installEntry(Archive& archive, zip_uint64_t index, const std::string& dir, const std::string& leaf) {
    zip_file_t* zf = zip_fopen_index(archive.za, index, 0);
    if (!zf) return core::fail(zipErrorText(zip_error_code_zip(zip_get_error(archive.za))));
    std::string target = core::joinPath({dir, leaf}, platform::pathSeparator());
    std::string tmp = target + ".tmp";
    auto file = platform::createTruncate(tmp);
    if (!file) {
        zip_fclose(zf);
        return std::unexpected(file.error());
    }
    auto copied = copyEntry(zf, *file);
    zip_fclose(zf);
    file->close();
    if (!copied) return copied;
    if (auto st = platform::renameReplace(tmp, target); !st) return st;
    // A downloaded adb that cannot be started would be no use.
    if (leaf == toolNames().exe) return platform::makeExecutable(target);
    return {};
}

} // namespace

core::Status installArchive(const std::string& bytes, const std::string& dir) {
    Archive archive;
    if (auto st = openArchive(bytes, archive); !st) return st;
    if (auto st = platform::makeDirs(dir); !st) return st;

    int count = 0;
    zip_int64_t entries = zip_get_num_entries(archive.za, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive.za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        std::string leaf = name ? installedName(name) : "";
        if (leaf.empty()) continue;
        if (auto st = installEntry(archive, zip_uint64_t(i), dir, leaf); !st) return st;
        ++count;
    }
    if (count < kMinInstalledFiles) return core::fail("archiwum nie zawiera " + toolNames().exe);
    return {};
}

core::Status downloadTools(const std::string& folder, const std::string& url) {
    if (auto st = platform::makeDirs(folder); !st) return st;

    Transfer t;
    t.curl = core::makeCurl();
    CURL* curl = t.curl.get();
    if (!curl) return core::fail("curl: cannot create a client");
    char errbuf[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // adb comes from here and runs: a redirect may not leave HTTPS for plain HTTP.
    if (url.rfind("https://", 0) == 0) curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl);
    if (!t.started) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    t.curl.reset();  // the connection closes before the archive is unpacked

    auto clientError = [&] {
        std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        return core::format("Get %q: %s", {url, detail});
    };
    if (t.status == 0) return core::fail(clientError());  // no response at all
    if (t.status != 200) return core::fail(core::format("HTTP %d", {t.status}));

    platform::writeStdout("\n");  // ends the progress line
    if (t.outOfMemory) {
        std::string().swap(t.body);
        return core::fail(core::format("Get %q: out of memory after %d bytes", {url, t.counter.n}));
    }
    if (rc != CURLE_OK && !t.limitHit) return core::fail(clientError());

    return installArchive(t.body, core::joinPath({folder, "platform-tools"}, platform::pathSeparator()));
}

} // namespace adb
