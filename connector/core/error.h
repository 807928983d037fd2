#pragma once
// One error type for the whole program: a message and an optional cause.
// A wrapping error's message already holds its cause's text; the cause stays
// attached so callers can look at it.
#include <expected>
#include <memory>
#include <string>

namespace core {

// What callers may want to tell apart; most errors are just Other.
enum class ErrorKind {
    Other,
    NotFound,  // a program or file that does not exist
    InUse,     // a port that another program listens on
    NoSpace,   // a disk that is full
};

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;
    ErrorKind kind = ErrorKind::Other;
};

inline Error makeError(std::string message, ErrorKind kind = ErrorKind::Other) {
    return Error{std::move(message), nullptr, kind};
}

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
    return std::unexpected(makeError(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

} // namespace core
