#include "core/duration.h"

namespace core {

std::string durationText(Seconds d) {
    long long total = d.count();
    std::string sign;
    if (total < 0) {
        sign = "-";
        total = -total;
    }
    long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0) return sign + std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
    if (m > 0) return sign + std::to_string(m) + "m" + std::to_string(s) + "s";
    return sign + std::to_string(s) + "s";
}

} // namespace core
