/*
 * Checks the log filter's directive syntax and the text form of a record. Filter::parse() reads
 * the directives, and enabled(), max_level() and matches() are then asked about the result.
 * format_record() takes its time as an argument, so its output can be compared exactly.
 */
#include <gtest/gtest.h>

#include "base/log.h"

namespace base::log {
namespace {

TEST(LogFilter, Directives)
{
    struct Case {
        char const* directives;
        Level level;
        char const* target;
        bool enabled;
    };
    // A directive for a target also covers the paths below it and beats the general level,
    // whichever is written first. With only a target directive, other targets are off even for
    // errors, while an empty string lets errors through.
    for (auto const& c : std::initializer_list<Case> {
             { "info", Level::Info, "ulvo_lok::client", true },
             { "info", Level::Debug, "ulvo_lok::client", false },
             { "warn", Level::Info, "ulvo_lok::worker", false },
             { "warn", Level::Error, "ulvo_lok::worker", true },
             { "debug", Level::Debug, "anything", true },
             { "off", Level::Error, "ulvo_lok", false },
             { "info,ulvo_lok=trace", Level::Trace, "ulvo_lok::view", true },
             { "info,ulvo_lok=trace", Level::Debug, "ulvo_ui::shell", false },
             { "ulvo_lok::view=off,debug", Level::Error, "ulvo_lok::view", false },
             { "ulvo_lok::view=off,debug", Level::Debug, "ulvo_lok::client", true },
             { "ulvo_lok=error", Level::Error, "ulvo_lok::client", true },
             { "ulvo_lok=error", Level::Error, "ulvo_ui", false },
             { "INFO", Level::Info, "x", true },
             { "", Level::Error, "x", true },
             { "", Level::Warn, "x", false },
         }) {
        EXPECT_EQ(Filter::parse(c.directives).enabled(c.level, c.target), c.enabled)
            << "'" << c.directives << "' " << level_name(c.level) << " " << c.target;
    }
}

TEST(LogFilter, MaxLevelAndMessagePattern)
{
    EXPECT_EQ(Filter::parse("info").max_level(), static_cast<int>(Level::Info));
    // The maximum is taken over all directives: trace for one target lifts it above the general
    // warn.
    EXPECT_EQ(Filter::parse("warn,ulvo_lok=trace").max_level(), static_cast<int>(Level::Trace));
    EXPECT_EQ(Filter::parse("off").max_level(), 0);
    // What follows the slash is a pattern for the message, asked through matches() and not
    // enabled().
    auto filter = Filter::parse("info/first tile");
    EXPECT_TRUE(filter.enabled(Level::Info, "ulvo_lok::view"));
    EXPECT_TRUE(filter.matches("lok: first tile drawn"));
    EXPECT_FALSE(filter.matches("lok: up"));
}

TEST(LogRecord, FormatsTheOneLineForm)
{
    // 2026-12-16T07:55:00Z
    long long when = 1797407700;
    // Level names are padded to five characters, so the targets line up.
    EXPECT_EQ(format_record(Level::Info, "ulvo_lok::worker", "lok-worker: up, profile /tmp/profile", when),
        "[2026-12-16T07:55:00Z INFO  ulvo_lok::worker] lok-worker: up, profile /tmp/profile\n");
    EXPECT_EQ(format_record(Level::Error, "ulvo_lok_worker", "usage", when), "[2026-12-16T07:55:00Z ERROR ulvo_lok_worker] usage\n");
    // Lines after the first are indented by four spaces, which keeps them apart from new records.
    EXPECT_EQ(format_record(Level::Warn, "t", "one\ntwo", when), "[2026-12-16T07:55:00Z WARN  t] one\n    two\n");
    EXPECT_EQ(format_record(Level::Debug, "", "m", when), "[2026-12-16T07:55:00Z DEBUG] m\n");
}

}
}
