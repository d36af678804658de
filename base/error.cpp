/*
 * Makes errors from errno codes and links, prints and compares chains of them. A failed system
 * call gets its kind and text in from_errno, and context() puts an outer message in front while
 * keeping the kind. Causes are shared and immutable, so copying an error does not copy its chain.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

std::string_view error_kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::UnexpectedEof: return "UnexpectedEof";
    case ErrorKind::WriteZero: return "WriteZero";
    case ErrorKind::BrokenPipe: return "BrokenPipe";
    case ErrorKind::TimedOut: return "TimedOut";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::Other: return "Other";
    }
    // Reached only for a value outside the enumerators; with no default above, the compiler can
    // warn about a kind that was left out.
    return "Other";
}

static ErrorKind kind_of_errno(int code)
{
    switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EINVAL: return ErrorKind::InvalidInput;
    case EPIPE: return ErrorKind::BrokenPipe;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return ErrorKind::Unsupported;
    default: return ErrorKind::Other;
    }
}

static std::string errno_text(int code)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may not be in the buffer.
    char const* text = strerror_r(code, buffer, sizeof buffer);
    // ENOENT gives "No such file or directory (os error 2)".
    return fmt::format("{} (os error {})", text, code);
}

Error Error::from_errno(int code)
{
    return { kind_of_errno(code), errno_text(code) };
}

Error Error::from_errno(int code, std::string context)
{
    return from_errno(code).context(std::move(context));
}

Error Error::context(std::string outer) const&
{
    Error error { m_kind, std::move(outer) };
    error.m_cause = std::make_shared<Error const>(*this);
    return error;
}

Error Error::with_cause(Error cause) &&
{
    // Replaces any earlier cause; the kind and message stay those of the outer error.
    m_cause = std::make_shared<Error const>(std::move(cause));
    return std::move(*this);
}

std::string Error::text() const
{
    std::string out = m_message;
    for (auto const* cause = m_cause.get(); cause; cause = cause->m_cause.get()) {
        out += ": ";
        out += cause->m_message;
    }
    return out;
}

bool Error::operator==(Error const& other) const
{
    // Compares the printed chain, not its structure: "a" caused by "b" equals a single "a: b" of
    // the same kind, and the kinds of causes are ignored.
    return m_kind == other.m_kind && text() == other.text();
}

}
