#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/error.h"

namespace ulvo_ipc {

using base::Error;
using base::Result;

// The payload limit of every frame, both ways; a payload of exactly this size is allowed.
inline constexpr std::size_t FRAME_CAP = 67108864;
inline constexpr std::size_t FRAME_HEADER = 13;

struct Frame {
    std::uint8_t kind { 0 };
    std::uint64_t id { 0 };
    std::vector<std::uint8_t> payload;

    bool operator==(Frame const&) const = default;
};

// A blocking byte source over a file descriptor, read through a small buffer.
class FdReader {
public:
    explicit FdReader(int fd, std::size_t buffer_size = 8192);

    // Reads up to `out.size()` bytes; 0 at the end of the stream. Interrupted reads are retried.
    Result<std::size_t> read_some(std::span<std::uint8_t> out);
    // Reads exactly `out.size()` bytes, or fails with "failed to fill whole buffer" at an early end.
    Result<void> read_exact(std::span<std::uint8_t> out);

    int fd() const { return m_fd; }
    // Bytes read from the descriptor but not yet taken.
    std::size_t buffered() const { return m_end - m_start; }
    // Overwrites every buffered byte but those not yet read: after a frame that carried a secret.
    void wipe_spent();

private:
    int m_fd;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start { 0 };
    std::size_t m_end { 0 };
};

// A byte sink over a file descriptor that stages writes in a buffer and flushes on demand.
class FdWriter {
public:
    explicit FdWriter(int fd, std::size_t buffer_size = 8192);

    Result<void> write_all(std::span<std::uint8_t const> bytes);
    Result<void> flush();

    int fd() const { return m_fd; }
    // Overwrites the buffer's room past what still waits to be written: after a frame that
    // carried a secret.
    void wipe_spent();

private:
    Result<void> write_through(std::span<std::uint8_t const> bytes);

    int m_fd;
    std::vector<std::uint8_t> m_buffer;
};

// Writes one frame and flushes it, so each frame leaves whole and frames leave in call order.
// Nothing is written when the payload is over the cap.
Result<void> write_frame(FdWriter& writer, std::uint8_t kind, std::uint64_t id, std::span<std::uint8_t const> payload);
// The same, but the frame may wait in the buffer for the frames after it and the flush that ends
// them: the reader then wakes once for all of them.
Result<void> put_frame(FdWriter& writer, std::uint8_t kind, std::uint64_t id, std::span<std::uint8_t const> payload);

// Reads one frame; none when the stream ends cleanly before a header.
Result<std::optional<Frame>> read_frame(FdReader& reader, std::size_t cap);

// Hands the value back when the reply answers the request it was sent for.
template<typename T>
Result<T> check_reply_id(std::uint64_t expected, std::uint64_t got, T value)
{
    if (got != expected)
        return Error::invalid_data(fmt::format("the worker answered request {}, not {}", got, expected));
    return value;
}

Error over_cap_error(base::ErrorKind kind, std::size_t length, std::size_t cap);

}

template<>
struct fmt::formatter<ulvo_ipc::Frame> : fmt::formatter<std::string_view> {
    auto format(ulvo_ipc::Frame const& frame, format_context& ctx) const
    {
        return fmt::format_to(ctx.out(), "({}, {}, [{}])", frame.kind, frame.id, fmt::join(frame.payload, ", "));
    }
};
