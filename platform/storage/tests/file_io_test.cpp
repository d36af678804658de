/*
 * Checks how whole files are read: the byte limit, the answer for an absent file, and the options
 * on links and file kinds. A read gives an error when refused, an empty optional when the file is
 * missing, and the content otherwise.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "platform/storage/file_io.h"
#include "platform/tests/support.h"

namespace ulvo_platform::storage {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsPastOneBufferUpToItsLimit)
{
    TempDir dir;
    std::string const content(200'000, 'x');
    write_file(dir / "file", content);
    struct Case {
        std::size_t limit;
        bool reads;
    };
    // The limit is inclusive: 200000 bytes pass at a limit of 200000 and fail at 199999, with the
    // limit itself named in the error.
    for (auto [limit, reads] : std::initializer_list<Case> { { content.size(), true }, { content.size() - 1, false }, { 10, false } }) {
        auto read = read_whole_file(dir / "file", limit);
        if (!reads) {
            ASSERT_FALSE(read) << limit;
            EXPECT_EQ(read.error(), base::Error::invalid_data(fmt::format("larger than {} bytes", limit)));
            continue;
        }
        ASSERT_TRUE(read && *read) << limit;
        EXPECT_EQ(**read, content);
    }
    // A missing file is a success without content, so a caller can tell absence from a failed
    // read.
    auto missing = read_file(dir / "missing");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(ReadWholeFile, RefusesWhatItsRulesRefuseInTheFilesPlace)
{
    TempDir dir;
    write_file(dir / "target", "named");
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_whole_file(dir / "link", 100).value(), "named");
    EXPECT_EQ(read_whole_file(dir / "link", 100, { .follow_links = false }).error(), base::Error::from_errno(ELOOP));
    // Without the rule the open would wait for a writer.
    EXPECT_EQ(read_whole_file(dir / "fifo", 100, { .regular_only = true }).error(), base::Error::invalid_data("not a regular file"));
    // A folder gets the same error as the fifo.
    EXPECT_EQ(read_whole_file(dir.path(), 100, { .regular_only = true }).error(), base::Error::invalid_data("not a regular file"));
}

}
}
