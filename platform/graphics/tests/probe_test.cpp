/*
 * Runs the probe with an in-memory log installed, and checks that it succeeds and leaves exactly
 * one message.
 */
#include <gtest/gtest.h>

#include "platform/graphics/probe.h"
#include "platform/tests/support.h"

namespace ulvo_platform::graphics {
namespace {

TEST(GraphicsProbe, RecordsThatNoProbeIsMade)
{
    auto& log = testing::MemoryLog::install();
    log.clear();
    EXPECT_TRUE(probe());
    EXPECT_EQ(log.messages(), std::vector<std::string> { "graphics: the backend is not probed on this OS" });
}

}
}
