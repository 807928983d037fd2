#pragma once
#include <string>

namespace testing_support {

// Sets an environment variable for the life of the object (unsets with nullptr).
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
};

} // namespace testing_support
