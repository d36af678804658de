/*
 * Stores a binary under a key, loads it back, and checks which entries are turned away. Everything
 * happens in a temporary folder, and the cache variables are changed only within the test's scope.
 */
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/core/kept_files.h"

using namespace ivra;

TEST(KeptFiles, KeysTellPartsApartAndOnlyWholeEntriesLoad)
{
    using namespace std::string_view_literals;
    // The first two lists both join to "abc", so a key made from the joined text alone could not
    // tell them apart.
    std::string_view const one[] = { "ab"sv, "c"sv };
    std::string_view const other[] = { "a"sv, "bc"sv };
    std::string_view const same[] = { "ab"sv, "c"sv };
    EXPECT_NE(kept_files::key(one), kept_files::key(other));
    EXPECT_EQ(kept_files::key(one), kept_files::key(same));
    EXPECT_EQ(kept_files::key(one).size(), 32u);

    base::testing::TempDir dir;
    auto folder = dir / "programs";
    // The folder itself does not exist yet, and that too reads as a plain miss.
    EXPECT_FALSE(kept_files::load(folder, "none"));
    kept_files::Binary binary { 7u, { 1, 2, 3, 4, 5 } };
    kept_files::store(folder, "k", binary);
    auto loaded = kept_files::load(folder, "k");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->format, 7u);
    EXPECT_EQ(loaded->bytes, binary.bytes);
    // Longer than its header says: damaged, and gone.
    auto entry = folder / "k.bin";
    base::testing::write_file(entry, base::testing::read_file(entry) + "x");
    EXPECT_FALSE(kept_files::load(folder, "k"));
    EXPECT_FALSE(std::filesystem::exists(entry));
    // A link is not followed.
    kept_files::store(folder, "real", binary);
    // The link's target is a whole, loadable entry, so only the link itself can be the reason for
    // the refusal.
    std::filesystem::create_symlink(folder / "real.bin", folder / "link.bin");
    EXPECT_FALSE(kept_files::load(folder, "link"));
    // Neither variable names an absolute folder: nothing is kept.
    base::testing::ScopedEnv cache("XDG_CACHE_HOME", "relative");
    base::testing::ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(kept_files::folder("kind"));
}
