#pragma once
// What the emulated device's services share: its options, the byte stream
// of one opened service, and the services that carry files, apps and the
// screen (emulated_sync.cpp, emulated_apps.cpp). The wire protocol itself
// lives in emulated_device.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emulated {

struct Options {
    std::vector<std::string> listen;
    std::string model = "TV_Box_4K", product = "korvane_tv", device = "korvane";
    std::string mode = "normal";
    std::string dropOn;
    std::string dropOnOpen;
    std::string workdir = "/tmp";
    std::string log;
    std::string installFail;  // the package manager's reason, as in "Failure [REASON]"
    std::string screenFail;   // what screencap prints instead of an image
    double rateMBps = 0;      // the link's speed in MB/s (10^6 bytes); 0: as fast as the host goes
    std::string acceptFile;   // unauthorized: once this file exists, the user has said yes
};
extern Options opt;

void logLine(const std::string& line);

// Returns once the device's link could have carried `bytes` more at
// --rate: a file's bytes, either way, share one link, as on a TV's Wi-Fi.
// At once without --rate.
void carry(size_t bytes);

// One opened service as its thread sees it. The host sends a stream's next
// piece only after the device took the last one, so a service that reads
// slowly holds at most one piece in memory.
class ServiceStream {
public:
    virtual ~ServiceStream() = default;
    // Fills `into` with exactly `n` bytes; false once the host closed the
    // stream (or the connection) before they came.
    virtual bool read(char* into, size_t n) = 0;
    // Sends `data`, piece by piece as the host takes it; false when it is gone.
    virtual bool write(const std::string& data) = 0;
    // Ends the whole connection, as a device that went away does.
    virtual void dropConnection() = 0;
};

// Whether --drop-on asks to drop the connection in the middle of `what`
// (a shell command, an exec command, a file-sync path).
bool dropsOn(const std::string& what);

// A device path as a file of the work folder: "/data/local/tmp/x" is
// WORKDIR/data/local/tmp/x. ".." stops at the device's root, so no path
// leads out of the work folder.
std::string pathInWorkdir(const std::string& devicePath);

// "sync:": STAT, STA2 and LST2, LIST, SEND, RECV, QUIT, until QUIT or the end.
void serveSync(ServiceStream& stream);

// "exec:cmd package 'install' ... -S SIZE": the package's SIZE bytes follow.
void serveInstall(ServiceStream& stream, uint64_t size);

// "exec:screencap -p": a PNG of the screen, or --screen-fail's words.
void serveScreencap(ServiceStream& stream);

// A real PNG of `width` x `height` RGB pixels, a gradient, with stored
// (uncompressed) deflate blocks.
std::string pngImage(unsigned width, unsigned height);

} // namespace emulated
