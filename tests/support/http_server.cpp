/*
 * Accepts connections one at a time on its own thread and answers them with the canned response.
 * The constructor starts serve once the port is known; the destructor sets stop_, wakes the
 * blocking accept and joins. stop_ and requests_ are atomic because the test's thread and the
 * serving thread share them.
 */
#include "support/http_server.h"

#include <chrono>

namespace testing_support {

namespace asio = boost::asio;
using asio::ip::tcp;

HttpServer::HttpServer(CannedResponse response, const std::string& address, unsigned short port)
    : response_(std::move(response)), acceptor_(io_, tcp::endpoint(asio::ip::make_address(address), port)),
      address_(address) {
    // With port 0 the system picks one, so the real number is read back.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    stop_ = true;
    boost::system::error_code ec;
    // Wake the accept loop with a connection of our own.
    tcp::socket s(io_);
    // stop_ must be set before this connect: otherwise serve would wait for a request that `s`
    // does not send, while join waits for serve.
    s.connect(tcp::endpoint(asio::ip::make_address(address_), port_), ec);
    thread_.join();
}

std::string HttpServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void HttpServer::serve() {
    while (!stop_) {
        tcp::socket sock(io_);
        boost::system::error_code ec;
        acceptor_.accept(sock, ec);
        if (ec || stop_) return;
        asio::streambuf req;
        asio::read_until(sock, req, "\r\n\r\n", ec);
        if (ec) continue;
        // Counted before the delay, so a test can see a request that still waits for its answer.
        ++requests_;
        if (response_.delaySeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(response_.delaySeconds));
        long long length = response_.zeroBytes >= 0 ? response_.zeroBytes : (long long)response_.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(response_.status) + " X\r\nConnection: close\r\n" +
                           response_.extraHeaders;
        if (response_.contentLength) head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += "\r\n";
        asio::write(sock, asio::buffer(head), ec);
        if (response_.zeroBytes >= 0) {
            std::string chunk(1 << 20, '\0');
            long long left = length;
            // 2621440 bytes go out as 1048576, 1048576 and 524288; a write error ends the loop
            // early.
            while (left > 0 && !ec) {
                size_t n = size_t(std::min<long long>(left, (long long)chunk.size()));
                asio::write(sock, asio::buffer(chunk.data(), n), ec);
                left -= (long long)n;
            }
        } else {
            asio::write(sock, asio::buffer(response_.body), ec);
        }
        sock.shutdown(tcp::socket::shutdown_both, ec);
    }
}

} // namespace testing_support
