/*
 * Runs `clean_profile` on throwaway profile folders and checks on disk what went and what stayed.
 * The cases cover a profile with a lock and mixed temp entries, an empty one, and one whose lock
 * cannot be removed.
 */
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "lok/worker/teardown.h"
#include "worker_process.h"

namespace ulvo_lok::worker {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Directory iteration has no set order; sorting by byte puts `Lu1` before the lowercase names.
    std::ranges::sort(names);
    return names;
}

TEST(ProfileCleaning, RemovesTheLockAndTheEngineTempEntriesOnly)
{
    TempDir profile;
    auto temp = profile.path() / "tmp";
    fs::create_directories(temp / "lu8x2.tmp" / "deep");
    std::ofstream(profile.path() / ".lock") << "host";
    std::ofstream(temp / "lu8x2.tmp" / "deep" / "a") << "x";
    // The names probe the prefix `lu`: the bare prefix goes, while `l` is too short and `Lu1`
    // differs in case, so both stay.
    std::ofstream(temp / "lu") << "x";
    std::ofstream(temp / "l") << "x";
    std::ofstream(temp / "Lu1") << "x";
    std::ofstream(temp / "keep.txt") << "x";
    // A link inside a removed folder goes as a link; what it points at stays.
    fs::create_directory_symlink(profile.path() / "outside", temp / "lu8x2.tmp" / "link");
    fs::create_directories(profile.path() / "outside");
    std::ofstream(profile.path() / "outside" / "b") << "y";

    ASSERT_TRUE(clean_profile(profile.path()));
    EXPECT_FALSE(fs::exists(profile.path() / ".lock"));
    EXPECT_EQ(names_in(temp), (std::vector<std::string> { "Lu1", "keep.txt", "l" }));
    EXPECT_TRUE(fs::exists(profile.path() / "outside" / "b"));
}

TEST(ProfileCleaning, SucceedsWithNothingToClean)
{
    TempDir profile;
    EXPECT_TRUE(clean_profile(profile.path()));
}

TEST(ProfileCleaning, ALockFolderStaysAndStopsTheCleaning)
{
    TempDir profile;
    fs::create_directories(profile.path() / ".lock");
    fs::create_directories(profile.path() / "tmp" / "lu1");
    // The lock is tried first and a failure ends the call there, which is why `tmp/lu1` is still
    // present afterwards.
    auto cleaned = clean_profile(profile.path());
    ASSERT_FALSE(cleaned);
    EXPECT_TRUE(cleaned.error().text().starts_with("profile lock stays: Is a directory")) << cleaned.error().text();
    EXPECT_TRUE(fs::exists(profile.path() / "tmp" / "lu1"));
}

}
}
