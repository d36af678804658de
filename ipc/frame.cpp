/*
 * Moves length-prefixed frames over file descriptors through a buffered reader and writer. A frame
 * is a little-endian 32-bit payload length, a kind byte and a little-endian 64-bit id, then the
 * payload. Writing runs from write_frame through put_frame and write_all to write_through; reading
 * runs from read_frame to read_some, which refills the buffer. Bytes left in a reader's buffer may
 * belong to the next frame, so the same reader must be kept for the whole stream.
 */
#include "ipc/frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "base/wipe.h"

namespace ulvo_ipc {

Error over_cap_error(base::ErrorKind kind, std::size_t length, std::size_t cap)
{
    return { kind, fmt::format("a {} byte frame is over the {} byte cap", length, cap) };
}

FdReader::FdReader(int fd, std::size_t buffer_size)
    : m_fd(fd)
    , m_buffer(buffer_size)
{
}

Result<std::size_t> FdReader::read_some(std::span<std::uint8_t> out)
{
    if (out.empty())
        return 0;
    // The buffer is refilled only once it is drained, so a call can give fewer bytes than asked:
    // with 3 buffered and 10 wanted it returns 3.
    if (m_start == m_end) {
        // A read at least as large as the buffer goes straight into the caller's memory.
        if (out.size() >= m_buffer.size()) {
            for (;;) {
                auto n = ::read(m_fd, out.data(), out.size());
                if (n >= 0)
                    return static_cast<std::size_t>(n);
                if (errno != EINTR)
                    return Error::from_errno(errno);
            }
        }
        for (;;) {
            auto n = ::read(m_fd, m_buffer.data(), m_buffer.size());
            if (n >= 0) {
                m_start = 0;
                m_end = static_cast<std::size_t>(n);
                break;
            }
            if (errno != EINTR)
                return Error::from_errno(errno);
        }
        if (m_end == 0)
            return 0;
    }
    auto n = std::min(out.size(), m_end - m_start);
    std::memcpy(out.data(), m_buffer.data() + m_start, n);
    m_start += n;
    return n;
}

void FdReader::wipe_spent()
{
    // Bytes past the end may be left from an earlier, longer fill.
    std::span buffer(m_buffer);
    base::wipe(buffer.first(m_start));
    base::wipe(buffer.subspan(m_end));
}

Result<void> FdReader::read_exact(std::span<std::uint8_t> out)
{
    while (!out.empty()) {
        auto n = TRY(read_some(out));
        if (n == 0)
            return Error::unexpected_eof("failed to fill whole buffer");
        out = out.subspan(n);
    }
    return {};
}

FdWriter::FdWriter(int fd, std::size_t buffer_size)
    : m_fd(fd)
{
    // write_all flushes before the size would pass this capacity, so the vector does not
    // reallocate, and wipe_spent can still reach the bytes staged earlier.
    m_buffer.reserve(buffer_size);
}

Result<void> FdWriter::write_through(std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        auto n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno(errno);
        }
        if (n == 0)
            return base::Error(base::ErrorKind::WriteZero, "failed to write the buffered data");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> FdWriter::write_all(std::span<std::uint8_t const> bytes)
{
    auto capacity = m_buffer.capacity();
    // With a capacity of 8192 and 8000 bytes staged, 300 more bytes first flush the 8000 and are
    // then staged themselves. A block of 9000 goes straight to the descriptor, after the flush, so
    // the byte order holds.
    if (bytes.size() > capacity - m_buffer.size())
        TRY(flush());
    if (bytes.size() >= capacity)
        return write_through(bytes);
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    return {};
}

Result<void> FdWriter::flush()
{
    if (m_buffer.empty())
        return {};
    auto result = write_through(m_buffer);
    // Cleared after a failure too: some of the bytes may already be out, and sending the buffer
    // again would repeat them.
    m_buffer.clear();
    return result;
}

void FdWriter::wipe_spent()
{
    // Sent bytes stay in the room between the staged size and the capacity.
    base::wipe({ m_buffer.data() + m_buffer.size(), m_buffer.capacity() - m_buffer.size() });
}

Result<void> write_frame(FdWriter& writer, std::uint8_t kind, std::uint64_t id, std::span<std::uint8_t const> payload)
{
    TRY(put_frame(writer, kind, id, payload));
    return writer.flush();
}

Result<void> put_frame(FdWriter& writer, std::uint8_t kind, std::uint64_t id, std::span<std::uint8_t const> payload)
{
    // The cap also keeps the size within the 32 bits of the length field.
    if (payload.size() > FRAME_CAP)
        return over_cap_error(base::ErrorKind::InvalidInput, payload.size(), FRAME_CAP);
    std::uint8_t header[FRAME_HEADER];
    auto length = static_cast<std::uint32_t>(payload.size());
    // Lowest byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<std::uint8_t>(length >> (8 * i));
    header[4] = kind;
    for (int i = 0; i < 8; ++i)
        header[5 + i] = static_cast<std::uint8_t>(id >> (8 * i));
    TRY(writer.write_all(header));
    return writer.write_all(payload);
}

Result<std::optional<Frame>> read_frame(FdReader& reader, std::size_t cap)
{
    std::uint8_t length_bytes[4];
    std::size_t have = 0;
    // The length is gathered by hand because read_exact reports any early end as an error. Here an
    // end before the first byte is a clean close, and one after 1 to 3 bytes is a cut header.
    while (have < 4) {
        auto n = TRY(reader.read_some(std::span(length_bytes).subspan(have)));
        if (n == 0) {
            if (have == 0)
                return std::optional<Frame> {};
            return Error::unexpected_eof("a cut frame header");
        }
        have += n;
    }
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::size_t>(length_bytes[i]) << (8 * i);
    // The kind, id and payload are still unread at this point, so after this error the reader
    // stands inside a frame and the next read_frame would take those bytes for a length.
    if (length > cap)
        return over_cap_error(base::ErrorKind::InvalidData, length, cap);

    std::uint8_t rest[9];
    TRY(reader.read_exact(rest));
    Frame frame;
    frame.kind = rest[0];
    for (int i = 0; i < 8; ++i)
        frame.id |= static_cast<std::uint64_t>(rest[1 + i]) << (8 * i);
    // The announced length is the peer's word, up to the cap: the payload grows as its bytes come,
    // never ahead of twice what arrived. A payload up to the first step takes one allocation and
    // is never copied, so a small secret leaves no stray copy behind.
    constexpr std::size_t FIRST_STEP = 65536;
    // A payload of 200000 bytes arrives in steps of 65536, 65536 and 68928; the last could be
    // 131072 but stops at the length. An empty payload skips the loop.
    while (frame.payload.size() < length) {
        auto at = frame.payload.size();
        auto step = std::min(length - at, std::max(FIRST_STEP, at));
        frame.payload.resize(at + step);
        TRY(reader.read_exact(std::span(frame.payload).subspan(at, step)));
    }
    return std::optional<Frame> { std::move(frame) };
}

}
