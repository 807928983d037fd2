#include "gateway/session.h"

#include "platform/sys.h"

namespace gateway {

std::string hexCode(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

core::Result<SessionCode> createSession(SteadyClock::time_point now) {
    auto bytes = sys::randomBytes(16);
    if (!bytes) return std::unexpected(bytes.error());
    return SessionCode{hexCode(*bytes), now + kSessionValidity};
}

bool validSession(const SessionCode& session, std::string_view presented, SteadyClock::time_point now) {
    if (session.code.size() != 32) return false;
    if (!(now < session.expiry)) return false;
    if (presented.size() != session.code.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < presented.size(); ++i)
        diff |= static_cast<unsigned char>(presented[i] ^ session.code[i]);
    return diff == 0;
}

} // namespace gateway
