#pragma once
// One error type for the whole program: a message and an optional cause.
// A wrapping error's message already holds its cause's text (like Go's %w);
// the cause stays attached so callers can look at it.
#include <expected>
#include <memory>
#include <string>

namespace core {

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;

    const std::string& text() const { return message; }
};

inline Error makeError(std::string message) { return Error{std::move(message), nullptr}; }

// Builds "context: cause" style errors; `message` is the full text, `cause` is kept.
inline Error wrapError(std::string message, const Error& cause) {
    return Error{std::move(message), std::make_shared<const Error>(cause)};
}

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(makeError(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

} // namespace core
