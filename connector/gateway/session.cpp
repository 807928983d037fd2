#include "gateway/session.h"

#include "core/text.h"
#include "platform/system.h"

namespace gateway {

core::Result<SessionCode> createSession(SteadyClock::time_point now) {
    auto bytes = platform::randomBytes(16);
    if (!bytes) return std::unexpected(bytes.error());
    return SessionCode{core::hexText(*bytes), now + kSessionValidity};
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
