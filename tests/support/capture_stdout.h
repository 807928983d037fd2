#pragma once
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// Sends file descriptor 1 into a file while alive; `text()` reads what came.
struct CaptureStdout {
    TempDir dir;
    int saved = -1;
    CaptureStdout();
    ~CaptureStdout();
    std::string text();  // restores stdout and returns the captured bytes
};

} // namespace testing_support
