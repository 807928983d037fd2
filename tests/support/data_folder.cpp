#include "support/data_folder.h"

#include <algorithm>
#include <cstdlib>

#include "support/process.h"

namespace testing_support {

std::string native(const std::filesystem::path& p) {
    if (!underWine()) return p.string();
    std::string s = "Z:" + p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

LocalAppData polishLocalAppData(const TempDir& root) {
    if (underWine()) {
        const char* win = std::getenv("KORVANE_WINE_LOCALAPPDATA");
        const char* prefix = std::getenv("WINEPREFIX");
        if (!win || !prefix) return {};
        std::string rest = std::string(win).substr(3);  // after "C:\"
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return {std::filesystem::path(prefix) / "drive_c" / rest, win, false};
    }
    std::filesystem::path local = root.path / "Użytkownicy" / "Łukasz Żółć" / "AppData" / "Local";
    return {local, local.string(), true};
}

} // namespace testing_support
