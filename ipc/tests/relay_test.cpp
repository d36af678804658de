/*
 * Checks how the lines a worker writes to a pipe turn into log records. The two line checks,
 * `parse_relay_record` and `is_numbered_address_line`, are tested on their own first. The
 * `RelayLines` tests then write into a pipe whose read end goes to `spawn_relay`, and compare what
 * reaches the shared capture logger. `finish` gives the message of the last error record relayed
 * since it was last called.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "ipc/relay.h"
#include "ipc/tests/capture_logger.h"

namespace ulvo_ipc::relay {
namespace {

using base::log::Level;
using testing::CapturedRecord;
using testing::CaptureLogger;

std::string without_newline(std::string line)
{
    // Needs a line that is not empty; `format_record` ends its line with a newline.
    line.pop_back();
    return line;
}

TEST(RelayRecord, ParsesTheWorkerLogLine)
{
    struct Case {
        std::string line;
        std::optional<RelayRecord> record;
    };
    // The time is not checked, so "t" will do. The level matches in any letter case, pieces after
    // the target are dropped, and wide spaces such as U+3000 separate pieces too. The first `]`
    // ends the head, which leaves "x] y" as a message. Exactly one space after it is removed, so
    // three leading spaces leave two. OFF is no level for a record.
    std::vector<Case> cases {
        { without_newline(base::log::format_record(Level::Warn, "ulvo_lok::worker", "lok-worker: slow", 0)),
            RelayRecord { Level::Warn, "ulvo_lok::worker", "lok-worker: slow" } },
        { "[2026-12-17T07:55:00Z ERROR ulvo_lok::worker::fatal] native stack follows",
            RelayRecord { Level::Error, "ulvo_lok::worker::fatal", "native stack follows" } },
        { "[t info a] x] y", RelayRecord { Level::Info, "a", "x] y" } },
        { "[t TRACE a extra pieces] ", RelayRecord { Level::Trace, "a", "" } },
        { "[  t\u3000DeBuG\ta  ]   spaced  ", RelayRecord { Level::Debug, "a", "  spaced  " } },
        { "[t ERROR]", std::nullopt },
        { "[t ERROR a]no space", std::nullopt },
        { "[t OFF a] m", std::nullopt },
        { "[t NOTICE a] m", std::nullopt },
        { "[t ERROR] m", std::nullopt },
        { " [t ERROR a] m", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_relay_record(c.line), c.record) << c.line;
}

TEST(RelayRecord, RecognisesNumberedAddressLines)
{
    struct Case {
        std::string_view line;
        bool accepted;
    };
    // Wanted are a number that fits 32 bits (4294967295 passes, 4294967296 does not), a name, and
    // a third piece starting with a lowercase "0x". A leading plus is fine, and nothing needs to
    // follow the "0x".
    for (auto [line, accepted] : std::initializer_list<Case> {
             { "0 libmergedlo.so 0x7f3a2b", true },
             { "+12  frame\t0x0 more", true },
             { "4294967295 x 0x1", true },
             { "4294967296 x 0x1", false },
             { "-1 x 0x1", false },
             { "1 0x1", false },
             { "1 x 0X1", false },
             { "1 x 0", false },
             { "1 x 0x", true },
             { "a1 x 0x1", false },
             { "+ x 0x1", false },
         })
        EXPECT_EQ(is_numbered_address_line(line), accepted) << line;
}

class RelayLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_log = CaptureLogger::install();
        ASSERT_TRUE(m_log) << "every test of this program logs through the capture";
        // Drops records left by earlier tests, since the logger is shared and the tests compare
        // all that it holds.
        m_log->take();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    void TearDown() override
    {
        // Only the write end is closed here; the read end was given to `spawn_relay`.
        if (m_write >= 0)
            ::close(m_write);
    }

    void write(std::string_view text) { ASSERT_EQ(::write(m_write, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void close_write()
    {
        ::close(m_write);
        m_write = -1;
    }

    CaptureLogger* m_log { nullptr };
    int m_read { -1 };
    int m_write { -1 };
};

TEST_F(RelayLines, RelaysRecordsAndNumberedLinesAndCountsTheRest)
{
    auto relay = spawn_relay("lok-worker", m_read);
    write(base::log::format_record(Level::Info, "ulvo_lok::worker", "lok-worker: up", 0));
    write("some engine chatter\r\n");
    write("[2026-12-17T07:55:00Z ERROR ulvo_lok::worker] first\n");
    write("3 libmergedlo.so 0x1234 in somewhere\n");
    write("warn: bad \xFF byte\n");
    // Every carriage return before the newline is removed, not just one.
    write("[2026-12-17T07:55:00Z ERROR ulvo_lok::worker] second\r\r\n");
    // The end of the stream finishes this line, and its trailing spaces stay.
    write("[2026-12-17T07:55:00Z WARN  w] last line without a newline  ");
    close_write();
    // The warning that comes later does not replace the last error.
    EXPECT_EQ(relay.finish(), "second");

    // The withheld count runs over the whole stream: the chatter makes it 1, and the line with the
    // bad byte makes it 2 rather than 1 again.
    std::vector<CapturedRecord> expected {
        { Level::Info, "ulvo_lok::worker", "lok-worker: up" },
        { Level::Debug, "lok-worker", "native output withheld (1 lines)" },
        { Level::Error, "ulvo_lok::worker", "first" },
        { Level::Error, "lok-worker", "3 libmergedlo.so 0x1234 in somewhere" },
        { Level::Debug, "lok-worker", "native output withheld (2 lines)" },
        { Level::Error, "ulvo_lok::worker", "second" },
        { Level::Warn, "w", "last line without a newline  " },
    };
    EXPECT_EQ(m_log->take(), expected);
}

TEST_F(RelayLines, FinishesWithNothingWhenNoErrorWasRelayed)
{
    auto relay = spawn_relay("lok-worker", m_read);
    write("[t WARN w] not an error\n");
    close_write();
    EXPECT_EQ(relay.finish(), std::nullopt);
    // A second call after the end returns the same and does not block.
    EXPECT_EQ(relay.finish(), std::nullopt);
}

TEST_F(RelayLines, StopsWaitingForAStreamThatStaysOpen)
{
    auto relay = spawn_relay("lok-worker", m_read);
    write("[t ERROR w] seen so far\n");
    // Without this wait, the 20 ms below could run out before the relay had read the line.
    m_log->wait_for("seen so far");
    // Someone else still holds the write end, as an engine grandchild may.
    EXPECT_EQ(relay.finish(std::chrono::milliseconds(20)), "seen so far");
    // Giving up the wait does not stop the relay, which goes on reading and logging.
    write("[t ERROR w] later\n");
    m_log->wait_for("later");
    EXPECT_EQ(relay.finish(), "later") << "the second call takes the slot without waiting";
}

}
}
