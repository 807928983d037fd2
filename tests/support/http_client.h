#pragma once
// A raw HTTP/1.1 client for the black-box tests: it sends exactly the bytes
// a test chooses (odd Host headers, trickled bytes) and reads one reply.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio.hpp>

namespace testing_support {

struct HttpReply {
    int status = 0;  // 0: no reply (the connection closed or the wait ran out)
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& lowerName) const;
    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
};

class HttpConnection {
public:
    explicit HttpConnection(int port);
    bool send(const std::string& bytes);  // false once the peer has gone
    HttpReply read(double seconds = 60, bool head = false);
    // True when the server closes the connection within `seconds`.
    bool closedWithin(double seconds);

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string pending_;
};

struct RequestSpec {
    std::string method = "GET";
    std::string path = "/";
    std::optional<std::string> host = std::nullopt;  // default 127.0.0.1:port; "" sends none
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::optional<std::string> body = std::nullopt;
};

// The bytes of one request.
std::string requestText(int port, const RequestSpec& spec);
// One request on a new connection.
HttpReply http(int port, const RequestSpec& spec);

// Headers a product page sends: allowed origin, marker and (when given) session code.
std::vector<std::pair<std::string, std::string>> pageHeaders(const std::string& code = "",
                                                             const std::string& origin = "http://localhost:8765");
// POST of a JSON body to an API path with the page's headers.
HttpReply apiPost(int port, const std::string& path, const std::string& code, const std::string& body);

} // namespace testing_support
