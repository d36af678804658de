/*
 * Checks how a name becomes an avatar's initials and tint, and how an avatar with a status dot is
 * drawn. The initials are compared with the output of a Python script, which reads the names from
 * a file and answers through a pipe, and then with a few answers written out by hand. The drawing
 * test uses the tint again to find the face among the painted quads.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/data_display/avatar.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::data_display::avatar {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// Two lower-case digits for each byte, so "ß" becomes "c39f". A name with tabs, or with no text at
// all, still takes exactly one line in the file.
std::string hex(std::string_view text)
{
    std::string out;
    // The bytes are read as unsigned, since a negative char would be formatted with a minus sign.
    for (unsigned char c : text)
        out += fmt::format("{:02x}", c);
    return out;
}

TEST(AvatarInitials, MatchTheUpperCasedFirstLettersOfTheFirstAndLastWord)
{
    std::vector<std::string> const names {
        "red green blue",
        "ß x",
        "  ǆ  ",
        "",
        "   \t ",
        "محمد علي",
        "e\u0301mile zola",
        "\U0001F1E9\U0001F1EA flag",
        "\U0001F44D\U0001F3FD thumbs",
        "ﬁsh ﬂy",
        "İstanbul",
        "ŉ",
        "Ada\u3000Lovelace",
        "北京 上海",
        "one\u2003two\u00a0three",
    };
    std::string input = ::testing::TempDir() + "avatar_names.txt";
    {
        // The inner scope closes the stream, which flushes the names to disk before the script
        // reads them.
        std::ofstream out(input);
        for (auto const& name : names)
            out << hex(name) << "\n";
    }
    std::string command = "/usr/bin/python3 " ULVO_SOURCE_DIR "/components/data_display/tests/initials_oracle.py < " + input;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe))
        expected.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(expected);
    std::string line;
    std::size_t i = 0;
    for (; std::getline(lines, line) && i < names.size(); ++i)
        EXPECT_EQ(hex(initials(names[i])), line) << names[i] << " gives " << initials(names[i]);
    // Catches a script that answered with fewer lines than there are names, where the loop just
    // stops early.
    EXPECT_EQ(i, names.size());
    // The cases that say what the oracle means, in plain sight.
    EXPECT_EQ(initials("red green blue"), "RB");
    EXPECT_EQ(initials("ß x"), "SSX");
    // A single word gives one initial, not the same letter twice.
    EXPECT_EQ(initials("  ǆ  "), "Ǆ");
    EXPECT_EQ(initials("محمد علي"), "مع");
    // The combining accent stays with its letter, so one initial can be several code points.
    EXPECT_EQ(initials("e\u0301mile"), "E\u0301");
}

TEST(AvatarTint, IsStableAndFollowsTheNamesBytes)
{
    EXPECT_EQ(tint(""), 0u);
    EXPECT_EQ(tint("a"), 97u % 8);
    // 97 * 31 + 98 is 3105, which leaves 1.
    EXPECT_EQ(tint("ab"), (97u * 31 + 98) % 8);
    EXPECT_EQ(tint("Ada Lovelace"), tint("Ada Lovelace"));
    // 32-bit wrapping: a long name does not overflow into nonsense.
    std::uint32_t h = 0;
    std::string long_name(200, 'z');
    for (unsigned char c : long_name)
        h = h * 31 + c;
    EXPECT_EQ(tint(long_name), h % 8);
}

TEST(Avatar, AStatusDotSitsAtTheBottomRightAtAQuarterOfTheSide)
{
    ComponentFixture fx([](Window&, App&) {
        return div().child(ivra::into_element(Avatar(ElementId::name(SharedString::from_static("who")), SharedString::from_static("Ada Lovelace")).size(4).status(2)));
    });
    std::optional<ivra::scene::Quad> dot, edge, face;
    // Quads are told apart by colour and border alone; where several fit, the last one in the
    // scene is kept.
    for (auto const& quad : fx.scene().quads()) {
        if (quad.background.solid == fx.theme().palette.danger)
            dot = quad;
        if (quad.border_color == fx.theme().palette.bg && quad.border_widths.top == 2)
            edge = quad;
        if (quad.background.solid == fx.theme().palette.categorical[tint("Ada Lovelace")].opacity(0.16f))
            face = quad;
    }
    ASSERT_TRUE(dot);
    ASSERT_TRUE(face);
    // 0.98 rem is 15.68 px, drawn on whole pixels.
    EXPECT_NEAR(dot->bounds.size.width, 0.98f * 16, 0.5f);
    ASSERT_TRUE(edge) << "a ring in the background colour stands the dot off the face";
    EXPECT_EQ(edge->bounds, dot->bounds);
    // The avatar starts at the origin and is 56 px wide, so the dot's far edges meet the face's.
    EXPECT_NEAR(dot->bounds.origin.x + dot->bounds.size.width, 56, 0.5f);
    EXPECT_NEAR(dot->bounds.origin.y + dot->bounds.size.height, 56, 0.5f);
    EXPECT_EQ(face->bounds.size.width, 56);
    EXPECT_EQ(face->corner_radii.top_left, 28) << "a circle";
}

}
}
