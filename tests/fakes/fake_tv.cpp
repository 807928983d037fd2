// A device on a test network: accepts connections on the adb port (5555) and
// may serve a Cast device-information reply on 8008.
//   fake_tv --ip A [--no-adb-port] [--log FILE] [--cast-status N --cast-body FILE [--cast-location URL] | --cast-silent]
// Every accepted 5555 connection appends a line to the log.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int main(int argc, char** argv) {
    std::string ip = "127.0.0.1", log, bodyFile, location;
    int castStatus = 0;
    bool silent = false, adbPortWanted = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return std::string(i + 1 < argc ? argv[++i] : ""); };
        if (a == "--ip") ip = next();
        else if (a == "--log") log = next();
        else if (a == "--cast-status") castStatus = std::atoi(next().c_str());
        else if (a == "--cast-body") bodyFile = next();
        else if (a == "--cast-silent") silent = true;
        else if (a == "--cast-location") location = next();
        else if (a == "--no-adb-port") adbPortWanted = false;
    }
    asio::io_context io;
    auto addr = asio::ip::make_address(ip);
    tcp::acceptor adbPort(io);
    if (adbPortWanted) adbPort = tcp::acceptor(io, {addr, 5555});
    if (adbPortWanted) std::thread([&] {
        for (;;) {
            tcp::socket s(io);
            boost::system::error_code ec;
            adbPort.accept(s, ec);
            if (ec) continue;
            if (!log.empty()) std::ofstream(log, std::ios::app) << "5555 " << s.remote_endpoint(ec).address() << "\n";
        }
    }).detach();
    std::unique_ptr<tcp::acceptor> castPort;
    if (castStatus || silent) {
        std::string body;
        if (!bodyFile.empty()) {
            std::ifstream in(bodyFile, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            body = ss.str();
        }
        castPort = std::make_unique<tcp::acceptor>(io, tcp::endpoint{addr, 8008});
        tcp::acceptor& cast = *castPort;
        std::thread([&, body] {
            for (;;) {
                auto s = std::make_shared<tcp::socket>(io);
                boost::system::error_code ec;
                cast.accept(*s, ec);
                if (ec) continue;
                std::thread([s, body, castStatus, silent, location] {
                    boost::system::error_code ec2;
                    asio::streambuf req;
                    asio::read_until(*s, req, "\r\n\r\n", ec2);
                    if (silent) {
                        std::this_thread::sleep_for(std::chrono::seconds(30));
                        return;
                    }
                    std::string head = "HTTP/1.1 " + std::to_string(castStatus) +
                                       " X\r\nContent-Type: application/json\r\nConnection: close\r\n" +
                                       (location.empty() ? "" : "Location: " + location + "\r\n") + "Content-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n";
                    asio::write(*s, asio::buffer(head + body), ec2);
                }).detach();
            }
        }).detach();
    }
    std::cout << "ready" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
