#include "support/scoped_env.h"

#include <cstdlib>

namespace testing_support {

ScopedEnv::ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    const char* cur = std::getenv(name.c_str());
    had = cur != nullptr;
    if (had) old = cur;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had) ::setenv(name.c_str(), old.c_str(), 1);
    else ::unsetenv(name.c_str());
}

} // namespace testing_support
