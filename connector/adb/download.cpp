#include "adb/download.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <curl/curl.h>
#include <zip.h>

#include "adb/names.h"
#include "core/curl_init.h"
#include "core/format.h"
#include "core/path.h"
#include "platform/sys.h"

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
            sys::writeStdout(buf);
        }
    }
    return block.size();
}

namespace {

struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    progress counter;
    bool started = false;  // the first body block arrived
    long status = 0;
    bool limitHit = false;
};

size_t onBody(char* data, size_t, size_t len, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->started) {
        t->started = true;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
        if (t->status != 200) return 0;  // the body of an error is not wanted
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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

core::Status installArchive(const std::string& archive, const std::string& dir) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &zerr);
    if (!src) return core::fail("zip: " + std::string(zip_error_strerror(&zerr)));
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!za) {
        std::string text = zip_error_strerror(&zerr);
        zip_source_free(src);
        zip_error_fini(&zerr);
        return core::fail("zip: " + text);
    }
    struct Closer {
        zip_t* za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    if (auto st = sys::makeDirs(dir); !st) return st;

    const auto& installed = toolNames().installed;
    int count = 0;
    zip_int64_t entries = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw) continue;
        std::string_view name(raw);
        if (name.substr(0, 15) != "platform-tools/") continue;
        if (name.back() == '/' || name.back() == '\\') continue;  // a folder
        std::string leaf = lastElement(name);
        if (std::find(installed.begin(), installed.end(), leaf) == installed.end()) continue;

        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf) return core::fail(zipErrorText(zip_error_code_zip(zip_get_error(za))));
        std::string target = core::joinPath({dir, leaf}, sys::pathSeparator());
        std::string tmp = target + ".tmp";
        auto file = sys::createTruncate(tmp);
        if (!file) {
            zip_fclose(zf);
            return std::unexpected(file.error());
        }
        std::optional<core::Error> copyError;
        std::vector<char> buf(1 << 16);
        long long copied = 0;
        while (copied < kMaxFileBytes) {
            zip_uint64_t want = zip_uint64_t(std::min<long long>(buf.size(), kMaxFileBytes - copied));
            zip_int64_t got = zip_fread(zf, buf.data(), want);
            if (got < 0) {
                copyError = core::makeError("zip: " + std::string(zip_file_strerror(zf)));
                break;
            }
            if (got == 0) break;
            if (auto st = sys::writeAll(*file, std::string_view(buf.data(), size_t(got))); !st) {
                copyError = st.error();
                break;
            }
            copied += got;
        }
        zip_fclose(zf);
        sys::closeFile(*file);
        if (copyError) return core::fail(*copyError);  // the .tmp file stays
        if (auto st = sys::renameReplace(tmp, target); !st) return st;
        if (leaf == toolNames().exe)
            if (auto st = sys::makeExecutable(target); !st) return st;
        ++count;
    }
    if (count < kMinInstalledFiles) return core::fail("archiwum nie zawiera " + toolNames().exe);
    return {};
}

core::Status downloadTools(const std::string& folder, const std::string& url) {
    if (auto st = sys::makeDirs(folder); !st) return st;

    core::ensureCurl();
    Transfer t;
    t.curl = curl_easy_init();
    if (!t.curl) return core::fail("curl: cannot create a client");
    char errbuf[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 10L);
    // adb comes from here and runs: a redirect may not leave HTTPS for plain HTTP.
    if (url.rfind("https://", 0) == 0) curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(t.curl);
    if (!t.started) curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    curl_easy_cleanup(t.curl);

    auto clientError = [&] {
        std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        return core::format("Get %q: %s", {url, detail});
    };
    if (t.status == 0) return core::fail(clientError());  // no response at all
    if (t.status != 200) return core::fail(core::format("HTTP %d", {t.status}));

    sys::writeStdout("\n");  // ends the progress line
    if (rc != CURLE_OK && !t.limitHit) return core::fail(clientError());

    return installArchive(t.body, core::joinPath({folder, "platform-tools"}, sys::pathSeparator()));
}

} // namespace adb
