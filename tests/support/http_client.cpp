/*
 * Builds request text by hand, sends it unchanged over a plain socket and lets Beast parse the
 * reply. http opens a connection, sends what requestText made and reads one reply; apiPost adds
 * the page's headers on top. One connection can read several replies in turn: read lends the
 * socket to a Beast stream, takes it back and keeps surplus bytes in pending_.
 */
#include "support/http_client.h"

#include <chrono>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> HttpReply::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

HttpConnection::HttpConnection(int port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
}

bool HttpConnection::send(const std::string& bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
}

HttpReply HttpConnection::read(double seconds, bool head) {
    beast::tcp_stream stream(std::move(socket_));
    stream.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds)));
    beast::flat_buffer buffer;
    // Bytes left over from the last reply go in first, or the next reply would lose its start.
    buffer.commit(asio::buffer_copy(buffer.prepare(pending_.size()), asio::buffer(pending_)));
    bhttp::response_parser<bhttp::string_body> parser;
    // Beast's default body limit would make large replies fail.
    parser.body_limit(boost::none);
    // A HEAD reply may state a Content-Length with no body after it; without skip the parser would
    // wait for that body.
    if (head) parser.skip(true);
    beast::error_code ec;
    bhttp::read(stream, buffer, parser, ec);
    HttpReply r;
    // On an error the reply keeps status 0, and whatever was parsed so far is dropped.
    if (!ec) {
        auto& msg = parser.get();
        r.status = int(msg.result_int());
        for (const auto& f : msg) {
            std::string name(f.name_string());
            for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            r.headers.emplace(name, std::string(f.value()));
        }
        r.body = msg.body();
    }
    auto data = buffer.data();
    pending_.assign(static_cast<const char*>(data.data()), data.size());
    stream.expires_never();
    socket_ = stream.release_socket();
    return r;
}

bool HttpConnection::closedWithin(double seconds) {
    beast::tcp_stream stream(std::move(socket_));
    stream.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds)));
    char b;
    beast::error_code ec;
    stream.read_some(asio::buffer(&b, 1), ec);
    // A byte that arrives shows the connection is still open, and that byte is consumed. End of
    // file or a reset counts as closed.
    bool closed = ec && ec != beast::error::timeout;
    if (!closed && !ec) closed = false;
    if (ec != beast::error::timeout) {
        stream.expires_never();
        socket_ = stream.release_socket();
    }
    return closed;
}

std::string requestText(int port, const RequestSpec& spec) {
    std::string text = spec.method + " " + spec.path + " HTTP/1.1\r\n";
    std::string host = spec.host.value_or("127.0.0.1:" + std::to_string(port));
    if (!host.empty()) text += "Host: " + host + "\r\n";
    for (const auto& [k, v] : spec.headers) text += k + ": " + v + "\r\n";
    // An empty body still gets a Content-Length of 0, while an unset body sends no such line.
    if (spec.body) text += "Content-Length: " + std::to_string(spec.body->size()) + "\r\n";
    text += "\r\n";
    if (spec.body) text += *spec.body;
    return text;
}

HttpReply http(int port, const RequestSpec& spec) {
    HttpConnection c(port);
    c.send(requestText(port, spec));
    return c.read(60, spec.method == "HEAD");
}

std::vector<std::pair<std::string, std::string>> pageHeaders(const std::string& code, const std::string& origin) {
    std::vector<std::pair<std::string, std::string>> h{{"Origin", origin}, {"X-Korvane-Pro", "1"}};
    // An empty code leaves the header out rather than sending it empty.
    if (!code.empty()) h.emplace_back("X-Korvane-Session", code);
    h.emplace_back("Content-Type", "application/json");
    return h;
}

HttpReply apiPost(int port, const std::string& path, const std::string& code, const std::string& body) {
    return http(port, {"POST", path, std::nullopt, pageHeaders(code), body});
}

} // namespace testing_support
