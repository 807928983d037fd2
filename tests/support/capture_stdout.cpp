#include "support/capture_stdout.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

CaptureStdout::CaptureStdout() {
    int fd = ::open(dir.str("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
}

CaptureStdout::~CaptureStdout() { text(); }

std::string CaptureStdout::text() {
    if (saved >= 0) {
        ::dup2(saved, 1);
        ::close(saved);
        saved = -1;
    }
    return readText(dir.path / "stdout");
}

} // namespace testing_support
