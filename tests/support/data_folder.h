#pragma once
// The connector's per-user data folder in a test, under a user name with
// Polish letters, and paths as the program under test spells them.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// A path as the program under test spells it: Wine shows the machine's
// folders as drive Z:.
std::string native(const std::filesystem::path& p);

// LOCALAPPDATA of a user whose name holds Polish letters: its Unix folder and
// the text the program sees. Wine sets the variable from its prefix's user
// profile (tests/wine/start.sh makes it Polish) for every program of the
// prefix; elsewhere the test sets it, under `root`. Empty under Wine without
// that set-up.
struct LocalAppData {
    std::filesystem::path folder;
    std::string text;
    bool setByTest = false;
};
LocalAppData polishLocalAppData(const TempDir& root);

} // namespace testing_support
