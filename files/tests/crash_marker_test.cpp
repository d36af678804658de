/*
 * Checks how the session.lock marker tells a clean previous run from a crashed or discarded one,
 * and how it is written and removed. The reading tests plant marker text by hand, while the last
 * one takes a marker through writing, reading, overwriting and removing. The verdict depends on
 * the process id in the marker: the test's own id reads as clean, another as a crash.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "files/crash/marker.h"
#include "files/tests/support.h"

namespace ulvo_files::crash {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(CrashMarker, OnlyAMarkerOfThisVeryProcessIsClean)
{
    auto self = std::to_string(::getpid());
    // Process 1 always exists (and belongs to another user for a non-root test run): under the
    // old rule it read as a clean run, though only one copy can run and it is not this one.
    struct Case {
        std::string content;
        LastRun expected;
    };
    // Text that makes no sense counts as a crash, not as an error. The numbers probe the edges:
    // 3000000000 fits 32 unsigned bits but not signed ones, and 4294967296 is 2^32, one too many.
    // The last entry separates its words with a no-break space and an em space.
    for (auto const& c : std::initializer_list<Case> {
             { "open " + self, LastRun::Clean },
             { "  open\t+" + self + "\n", LastRun::Clean },
             { "open 1", LastRun::Crashed },
             { "open 0", LastRun::Crashed },
             { "open 4242", LastRun::Crashed },
             { "open 3000000000", LastRun::Crashed },
             { "open", LastRun::Crashed },
             { "open x", LastRun::Crashed },
             { "open -1", LastRun::Crashed },
             { "open 4294967296", LastRun::Crashed },
             { "closed 4242", LastRun::Crashed },
             { "", LastRun::Crashed },
             { "discarded", LastRun::Discarded },
             { "discarded 4242", LastRun::Discarded },
             { "\xC2\xA0open\xE2\x80\x83" + self, LastRun::Clean },
         }) {
        TempDir folder;
        write_file(folder / "session.lock", c.content);
        EXPECT_EQ(read_session_lock(folder.path()).value(), c.expected) << "'" << c.content << "'";
    }
}

TEST(CrashMarker, NoMarkerIsACleanRunAndUnreadableOnesAreErrors)
{
    TempDir folder;
    EXPECT_EQ(read_session_lock(folder.path()).value(), LastRun::Clean);
    // Bytes that are not UTF-8 give an error, unlike readable nonsense, and so does a folder in
    // the marker's place.
    write_file(folder / "session.lock", "open \xFF");
    EXPECT_FALSE(read_session_lock(folder.path()).has_value());
    fs::remove(folder / "session.lock");
    fs::create_directory(folder / "session.lock");
    EXPECT_FALSE(read_session_lock(folder.path()).has_value());
}

TEST(CrashMarker, WritesNineBytesAt0600AndRemovesTwice)
{
    TempDir folder;
    // The "app" folder does not exist yet; writing the marker has to create it.
    auto marker = write_session_lock(folder / "app", 4242);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(read_file(*marker), "open 4242");
    struct stat st { };
    ::stat(marker->c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_session_lock(folder / "app").value(), LastRun::Crashed);
    ASSERT_TRUE(write_session_lock(folder / "app", static_cast<std::uint32_t>(::getpid())).has_value());
    EXPECT_EQ(read_session_lock(folder / "app").value(), LastRun::Clean);
    EXPECT_TRUE(remove_session_lock(*marker).has_value());
    // Removing a marker that is already gone counts as success.
    EXPECT_TRUE(remove_session_lock(*marker).has_value());
    EXPECT_EQ(last_run_name(LastRun::Discarded), "Discarded");
}

}
}
