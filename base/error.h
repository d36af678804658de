#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace base {

enum class ErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    UnexpectedEof,
    WriteZero,
    BrokenPipe,
    TimedOut,
    Interrupted,
    Unsupported,
    Other,
};

std::string_view error_kind_name(ErrorKind kind);

// An error value: a kind callers may branch on, the message text, and an optional cause.
// Printed as "outer: inner: ..." down the cause chain.
class Error {
public:
    Error(ErrorKind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    static Error not_found(std::string message) { return { ErrorKind::NotFound, std::move(message) }; }
    static Error permission_denied(std::string message) { return { ErrorKind::PermissionDenied, std::move(message) }; }
    static Error invalid_input(std::string message) { return { ErrorKind::InvalidInput, std::move(message) }; }
    static Error invalid_data(std::string message) { return { ErrorKind::InvalidData, std::move(message) }; }
    static Error unexpected_eof(std::string message) { return { ErrorKind::UnexpectedEof, std::move(message) }; }
    static Error timed_out(std::string message) { return { ErrorKind::TimedOut, std::move(message) }; }
    static Error other(std::string message) { return { ErrorKind::Other, std::move(message) }; }

    // An error from a failed system call: the kind follows errno, the message is the system's text.
    static Error from_errno(int code);
    // The same, with a context message in front ("cannot open x: No such file or directory").
    static Error from_errno(int code, std::string context);

    ErrorKind kind() const { return m_kind; }
    std::string const& message() const { return m_message; }
    Error const* cause() const { return m_cause.get(); }

    // Wraps this error as the cause of a new one with the same kind.
    Error context(std::string outer) const&;
    Error with_cause(Error cause) &&;

    // The whole chain, "outer: inner".
    std::string text() const;

    bool operator==(Error const& other) const;

private:
    ErrorKind m_kind;
    std::string m_message;
    std::shared_ptr<Error const> m_cause;
};

// What a fallible call gives back: its value, or the error that stopped it. Dropping one unread
// drops that error, so the compiler refuses it; a caller that truly has nothing to do with a
// failure says so with a cast to void and a reason. The error converts in directly, so a failing
// path reads `return Error::invalid_data(...)`. Most calls carry an `Error`; a few parsers and
// decoders keep a richer error of their own as `E`.
template<typename T, typename E = Error>
class [[nodiscard]] Result : public std::expected<T, E> {
    using Expected = std::expected<T, E>;

public:
    using Expected::Expected;

    constexpr Result(E error)
        : Expected(std::unexpect, std::move(error))
    {
        // Nothing else converts to an `Error`, so one always lands here; with a looser error type,
        // whether a value or an error is meant would hang on overload details.
        static_assert(std::is_same_v<E, Error> || std::is_void_v<T> || !std::is_constructible_v<T, E const&>,
            "a value that can be made from its error");
    }

    constexpr Result(Expected other)
        : Expected(std::move(other))
    {
    }
};

// Without this, comparing two results would take one whole result as the other's value.
template<typename T, typename E>
constexpr bool operator==(Result<T, E> const& left, Result<T, E> const& right)
{
    return static_cast<std::expected<T, E> const&>(left) == static_cast<std::expected<T, E> const&>(right);
}

}

template<>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
    auto format(base::Error const& error, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(error.text(), ctx);
    }
};

// Propagates the error of a result, or yields its value (nothing for a `Result<void>`).
#define TRY(expr)                                                   \
    ({                                                              \
        auto&& _try_result = (expr);                                \
        if (!_try_result.has_value())                               \
            return std::unexpected(std::move(_try_result).error()); \
        std::move(_try_result).value();                             \
    })
