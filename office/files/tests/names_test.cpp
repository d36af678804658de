/*
 * Tests the path helpers: the format lookups and the shown name work on path text alone, so their
 * paths need not exist, while canonical_target_path gets real folders and a link in a scratch
 * folder. The format table checks both lookups on each path, which shows where the in-place and
 * Save As lists part.
 */
#include "office/files/names.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/files.h"

namespace {

namespace fs = std::filesystem;
using ulvo_office::files::DocumentProfile;

// xls and fods are missing from SAVE_AS, so they tell the two lookups apart.
constexpr std::array<std::string_view, 4> SAVE { "xlsx", "ods", "xls", "fods" };
constexpr std::array<std::string_view, 2> SAVE_AS { "xlsx", "ods" };
DocumentProfile const PROFILE { SAVE, SAVE_AS, std::nullopt };

TEST(DocumentNames, TheFormatFollowsTheExtensionInAnyCase)
{
    // `refusal` is compared just when `in_place` is empty; the other rows leave it blank.
    struct Case {
        char const* path;
        std::optional<std::string_view> in_place;
        char const* refusal;
        std::optional<std::string_view> save_as;
    };
    Case const cases[] {
        { "/d/Report.ODS", "ods", "", "ods" },
        { "/d/old.xls", "xls", "", std::nullopt },
        { "/d/flat.Fods", "fods", "", std::nullopt },
        { "/d/data.csv", std::nullopt, "cannot save .csv", std::nullopt },
        { "/d/noextension", std::nullopt, "cannot save .", std::nullopt },
        { "/d/bad.\xff\x6f\x64\x73", std::nullopt, "cannot save .", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto format = ulvo_office::files::save_format_for(PROFILE, c.path);
        // Compares the whole refusal text: an absent extension and one that is not UTF-8 both end
        // in "cannot save ." with nothing after the dot.
        if (c.in_place) {
            ASSERT_TRUE(format) << format.error().text();
            EXPECT_EQ(*format, *c.in_place);
        } else {
            ASSERT_FALSE(format);
            EXPECT_EQ(format.error().text(), c.refusal);
            EXPECT_EQ(format.error().kind(), base::ErrorKind::Unsupported);
        }
        EXPECT_EQ(ulvo_office::files::save_as_format_for(PROFILE, c.path), c.save_as);
    }
}

TEST(DocumentNames, TheShownNameIsTheFileNameMadeValid)
{
    EXPECT_EQ(ulvo_office::files::display_name("/a/b/Budget 2026.xlsx"), "Budget 2026.xlsx");
    // The single invalid byte becomes the three bytes of U+FFFD, and the rest of the name is kept.
    EXPECT_EQ(ulvo_office::files::display_name("/a/b/x\xff.ods"), "x\xEF\xBF\xBD.ods");
    EXPECT_EQ(ulvo_office::files::display_name("/"), "");
}

TEST(DocumentNames, ATargetThatDoesNotExistYetIsCanonicalInItsFolder)
{
    base::testing::TempDir scratch;
    fs::create_directories(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // canonical form.
    auto canonical_scratch = fs::canonical(scratch.path());
    auto fresh = ulvo_office::canonical_target_path(scratch / "link" / "new.ods");
    ASSERT_TRUE(fresh) << fresh.error().text();
    EXPECT_EQ(*fresh, canonical_scratch / "real" / "new.ods");
    // The file now exists, so the whole path is resolved at once; the result must follow the link
    // just as for the new file.
    base::testing::write_file(scratch / "real" / "old.ods", "");
    EXPECT_EQ(*ulvo_office::canonical_target_path(scratch / "link" / "old.ods"), canonical_scratch / "real" / "old.ods");
    EXPECT_FALSE(ulvo_office::canonical_target_path(scratch / "missing" / "new.ods"));
}

}
