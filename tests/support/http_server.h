#pragma once
// A one-thread HTTP server on 127.0.0.1 for tests; every request gets the
// same answer. The connection closes after each answer.
#include <atomic>
#include <string>
#include <thread>

#include <boost/asio.hpp>

namespace testing_support {

struct CannedResponse {
    int status = 200;
    std::string body = {};
    bool contentLength = true;    // else the end of the body is the end of the connection
    long long zeroBytes = -1;     // when >= 0: a body of that many zero bytes instead of `body`
    std::string extraHeaders = {};   // whole header lines, each ending in \r\n
    double delaySeconds = 0;      // before answering
};

class HttpServer {
public:
    explicit HttpServer(CannedResponse response, const std::string& address = "127.0.0.1", unsigned short port = 0);
    ~HttpServer();
    unsigned short port() const { return port_; }
    std::string url(const std::string& path) const;
    int requests() const { return requests_; }

private:
    void serve();
    CannedResponse response_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

} // namespace testing_support
