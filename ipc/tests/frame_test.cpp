/*
 * Sends frames through real pipes to pin down the byte layout, the size cap and the error texts of
 * `write_frame` and `read_frame`. The `header` helper builds header bytes by hand, so what the
 * tests expect does not come from the writer under test. Malformed input goes through
 * `read_all_from`, which fills a pipe, closes its write end and reads one frame. A reader sees the
 * end of the stream only once the write end is closed, so the order of writing, closing and
 * reading matters throughout.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "ipc/frame.h"
#include "ipc/payload.h"

namespace ulvo_ipc {
namespace {

// A real pipe; the write end closes early so readers see the end of the stream.
struct Pipe {
    int read_end { -1 };
    int write_end { -1 };
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe()
    {
        close_write();
        if (read_end >= 0)
            ::close(read_end);
    }
    void close_write()
    {
        if (write_end >= 0)
            ::close(write_end);
        // Marks the end as closed, so that `drain` and the destructor can call this again without
        // closing a descriptor number that has since been reused.
        write_end = -1;
    }
    void write_raw(std::vector<std::uint8_t> const& bytes)
    {
        // One call must take all the bytes. In `read_all_from` nobody reads until this returns, so
        // the input has to fit in the pipe's own buffer or the write would block for good.
        ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::uint8_t> drain()
    {
        // With our own write end still open, the loop below would never see the end of the stream
        // and would hang.
        close_write();
        std::vector<std::uint8_t> out;
        std::uint8_t buffer[65536];
        for (;;) {
            auto n = ::read(read_end, buffer, sizeof buffer);
            // An end (0) and a failed read (-1) both stop the loop, and what was read so far is
            // returned.
            if (n <= 0)
                return out;
            out.insert(out.end(), buffer, buffer + n);
        }
    }
};

// Thirteen bytes: a four-byte length, the kind, then an eight-byte id, both numbers with the low
// byte first. For example, header(2, 101, 7) gives 02 00 00 00, 65, 07 and seven zero bytes. The
// length is only written down, so a test can promise more payload than it sends.
std::vector<std::uint8_t> header(std::uint32_t length, std::uint8_t kind, std::uint64_t id)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    bytes.push_back(kind);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    return bytes;
}

Result<std::optional<Frame>> read_all_from(std::vector<std::uint8_t> const& bytes, std::size_t cap = FRAME_CAP)
{
    Pipe pipe;
    pipe.write_raw(bytes);
    pipe.close_write();
    FdReader reader(pipe.read_end);
    return read_frame(reader, cap);
}

TEST(Frames, RoundTripThroughAPipeUpToTheCap)
{
    // From an empty payload to exactly the cap, which is still accepted.
    for (std::size_t size : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 8191 }, std::size_t { 8192 },
             std::size_t { 300000 }, FRAME_CAP }) {
        std::vector<std::uint8_t> payload(size);
        // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a lost or
        // shifted byte shows in the comparison.
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7 + size);
        Pipe pipe;
        // A writer thread, since a 64 MiB frame does not fit in the pipe's own buffer.
        std::thread writer_thread([&] {
            FdWriter writer(pipe.write_end);
            EXPECT_TRUE(write_frame(writer, 100, 0x0102030405060708, payload).has_value());
            EXPECT_TRUE(write_frame(writer, 13, 0, {}).has_value());
            pipe.close_write();
        });
        FdReader reader(pipe.read_end);
        auto first = read_frame(reader, FRAME_CAP);
        auto second = read_frame(reader, FRAME_CAP);
        auto end = read_frame(reader, FRAME_CAP);
        // The join comes before the first ASSERT, because a failed ASSERT returns from the test
        // and destroying a thread that is still joinable ends the program.
        writer_thread.join();
        ASSERT_TRUE(first.has_value()) << size << ": " << first.error().text();
        ASSERT_TRUE(first->has_value());
        EXPECT_EQ((*first)->kind, 100);
        EXPECT_EQ((*first)->id, 0x0102030405060708u);
        EXPECT_TRUE((*first)->payload == payload) << size;
        ASSERT_TRUE(second.has_value() && second->has_value());
        EXPECT_EQ(**second, (Frame { 13, 0, {} }));
        // The outer value says that no error occurred, the inner one whether there was a frame.
        ASSERT_TRUE(end.has_value());
        EXPECT_FALSE(end->has_value()) << "a clean end between frames gives no frame";
    }
}

TEST(Frames, WipingSpentBytesKeepsWhatIsStillToComeThrough)
{
    Pipe pipe;
    FdWriter writer(pipe.write_end);
    std::vector<std::uint8_t> secret(40, 0x5A);
    ASSERT_TRUE(write_frame(writer, 2, 1, secret).has_value());
    // The 40 payload bytes have gone out by now, so this wipe concerns bytes that are no longer
    // needed.
    writer.wipe_spent();
    // Staged and not yet flushed: the wipe leaves it.
    auto staged = header(3, 100, 2);
    staged.insert(staged.end(), { 7, 8, 9 });
    ASSERT_TRUE(writer.write_all(staged).has_value());
    writer.wipe_spent();
    // Writing this frame also pushes out the staged bytes ahead of it, so the reader gets the
    // staged frame second and this one third.
    ASSERT_TRUE(write_frame(writer, 13, 0, {}).has_value());
    pipe.close_write();

    // One fill of the reader's buffer holds all three frames; the wipe after the first keeps the rest.
    FdReader reader(pipe.read_end);
    auto first = read_frame(reader, FRAME_CAP);
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ(**first, (Frame { 2, 1, secret }));
    reader.wipe_spent();
    auto second = read_frame(reader, FRAME_CAP);
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_EQ(**second, (Frame { 100, 2, { 7, 8, 9 } }));
    auto third = read_frame(reader, FRAME_CAP);
    ASSERT_TRUE(third.has_value() && third->has_value());
    EXPECT_EQ(**third, (Frame { 13, 0, {} }));
}

TEST(Frames, WritesTheLittleEndianLayout)
{
    Pipe pipe;
    FdWriter writer(pipe.write_end);
    std::vector<std::uint8_t> payload { 0xAA, 0xBB };
    ASSERT_TRUE(write_frame(writer, 101, 7, payload).has_value());
    ASSERT_TRUE(write_frame(writer, 1, 1, {}).has_value());
    auto expected = header(2, 101, 7);
    expected.insert(expected.end(), payload.begin(), payload.end());
    auto empty = header(0, 1, 1);
    expected.insert(expected.end(), empty.begin(), empty.end());
    // 28 bytes in all: 13 + 2 for the first frame and a bare 13-byte header for the empty one.
    EXPECT_EQ(pipe.drain(), expected);
}

TEST(Frames, RefusesAPayloadOverTheCapAndWritesNothing)
{
    Pipe pipe;
    FdWriter writer(pipe.write_end);
    // One byte over the cap: 67108864 + 1 = 67108865, the number in the message below.
    std::vector<std::uint8_t> payload(FRAME_CAP + 1);
    auto result = write_frame(writer, 1, 1, payload);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), base::ErrorKind::InvalidInput);
    EXPECT_EQ(result.error().text(), "a 67108865 byte frame is over the 67108864 byte cap");
    // Not even a header went out, so the stream is not left in the middle of a frame.
    EXPECT_TRUE(pipe.drain().empty());
}

TEST(Frames, ReadErrorsName)
{
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bytes;
        base::ErrorKind kind;
        char const* message;
    };
    auto cut_id = header(0, 100, 9);
    // Four length bytes, the kind and four of the eight id bytes.
    cut_id.resize(9);
    auto cut_payload = header(10, 100, 9);
    // The whole header, then nine of the ten payload bytes it promises.
    cut_payload.resize(13 + 9, 0);
    // An end inside the length has its own message; a later cut, in the id or the payload, gives
    // the general one. The last case sends a header with no payload at all (0x04000001 is
    // 67108865), so the refusal must come from the length alone, before any payload is read.
    std::initializer_list<Case> cases {
        { "two header bytes", { 0x01, 0x00 }, base::ErrorKind::UnexpectedEof, "a cut frame header" },
        { "three header bytes", { 0x01, 0x00, 0x00 }, base::ErrorKind::UnexpectedEof, "a cut frame header" },
        { "an end inside the id", cut_id, base::ErrorKind::UnexpectedEof, "failed to fill whole buffer" },
        { "an end inside the payload", cut_payload, base::ErrorKind::UnexpectedEof, "failed to fill whole buffer" },
        { "a length over the cap", header(0x04000001, 100, 1), base::ErrorKind::InvalidData,
            "a 67108865 byte frame is over the 67108864 byte cap" },
    };
    for (auto const& c : cases) {
        auto result = read_all_from(c.bytes);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().kind(), c.kind) << c.what;
        EXPECT_EQ(result.error().text(), c.message) << c.what;
    }
}

TEST(Frames, ReadsAgainstTheCapItIsGiven)
{
    // The same five-byte frame is refused with a cap of 4 and taken with a cap of 5: the cap
    // itself is allowed.
    auto bytes = header(5, 100, 1);
    bytes.resize(bytes.size() + 5, 0);
    auto refused = read_all_from(bytes, 4);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "a 5 byte frame is over the 4 byte cap");
    auto taken = read_all_from(bytes, 5);
    ASSERT_TRUE(taken.has_value() && taken->has_value());
    EXPECT_EQ((*taken)->payload.size(), 5u);
}

TEST(Frames, CleanEndBeforeAnyFrameGivesNone)
{
    auto result = read_all_from({});
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST(Frames, WriteToAClosedPipeFails)
{
    Pipe pipe;
    ::close(pipe.read_end);
    // Keeps the destructor from closing the same number twice.
    pipe.read_end = -1;
    // The test runner may not ignore SIGPIPE; a closed reader must surface as an error, not a death.
    auto previous = ::signal(SIGPIPE, SIG_IGN);
    FdWriter writer(pipe.write_end);
    auto result = write_frame(writer, 1, 1, std::vector<std::uint8_t>(10));
    ::signal(SIGPIPE, previous);
    // The earlier signal handler is back before this line, since a failed ASSERT would leave the
    // test without restoring it.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), base::ErrorKind::BrokenPipe);
}

TEST(ReplyIds, NameTheReceivedIdFirst)
{
    // When the ids match, the third argument comes back unchanged.
    auto same = check_reply_id(8, 8, 42);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, 42);
    // Request 8 was sent and the reply carries 7; the message names the 7 first.
    auto other = check_reply_id(8, 7, 42);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind(), base::ErrorKind::InvalidData);
    EXPECT_EQ(other.error().text(), "the worker answered request 7, not 8");
}

TEST(Frames, PrintAsATuple)
{
    EXPECT_EQ(fmt::format("{}", Frame { 100, 3, { 1, 2 } }), "(100, 3, [1, 2])");
}

}
}
