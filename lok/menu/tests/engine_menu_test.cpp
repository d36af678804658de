/*
 * Feeds JSON menus to the parser and checks the three things it derives from them: the enabled
 * state of each command, the spelling suggestions and the kind of menu. States are gathered from
 * the items and their submenus into one flat map. The kind and the presence of suggestions depend
 * on which commands occur, not on whether they are enabled. The last test covers input that must
 * fail, with the item at fault named in the message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/menu/engine_menu.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::client {
namespace {

using sheet::testing::fails_with;

TEST(ParseEngineMenu, CollectsStatesFromSubmenusAndSkipsSeparators)
{
    // ".uno:Cut" occurs twice, enabled at the top and disabled in the submenu after it, and the
    // expected state is the later one, false. The submenu's own item adds no state, having no
    // command. The separator's "menu" is a string, which would be an error in a submenu but is
    // never examined here. A command keeps its arguments as part of its key, as
    // ".uno:Paste?Format:long=1" shows.
    auto menu = parse_engine_menu(R"({"menu":[)"
                                  R"({"text":"Cu~t","type":"command","command":".uno:Cut","enabled":"true"},)"
                                  R"({"type":"separator","menu":"not looked at"},)"
                                  R"({"type":"menu","enabled":"true","text":"Insert","menu":[)"
                                  R"({"type":"command","command":".uno:InsertRows","enabled":"false"},)"
                                  R"({"type":"command","command":".uno:Cut","enabled":"false"}]},)"
                                  R"({"type":"command","command":".uno:Paste?Format:long=1","enabled":"true"}]})");
    ASSERT_TRUE(menu) << menu.error().text();
    EXPECT_EQ(menu->states.enabled, (std::map<std::string, bool, std::less<>> { { ".uno:Cut", false }, { ".uno:InsertRows", false }, { ".uno:Paste?Format:long=1", true } }));
    EXPECT_EQ(menu->suggestions, std::nullopt);
    EXPECT_EQ(menu->kind, MenuKind::Text);
}

TEST(ParseEngineMenu, AMenuOfSeparatorsIsAnEmptyTextMenu)
{
    // No commands at all is a valid result: the map is empty and the kind stays at its default.
    auto menu = parse_engine_menu(R"({"menu":[{"type":"separator"},{"type":"separator"}]})");
    ASSERT_TRUE(menu) << menu.error().text();
    EXPECT_TRUE(menu->states.enabled.empty());
    EXPECT_EQ(menu->kind, MenuKind::Text);
}

TEST(ParseEngineMenu, KeepsSuggestionsOnlyInASpellCheckMenu)
{
    std::string const suggestions = R"({"type":"command","text":"colour","command":".uno:SpellCheckApplySuggestion?ApplyRule:string=Spelling_colour","enabled":"true"},)"
                                    R"({"type":"command","text":"color","command":".uno:SpellCheckApplySuggestion?ApplyRule:string=Spelling_color","enabled":"true"})";
    // The ignore-all command is what makes this a spell-check menu, and it does so even though it
    // is disabled. The suggestions keep the order of the items, and each rule is the rest of the
    // command after its "string=".
    auto spell = parse_engine_menu(R"({"menu":[)" + suggestions + R"(,{"type":"command","command":".uno:SpellCheckIgnoreAll?Type:string=Spelling","enabled":"false"}]})");
    ASSERT_TRUE(spell) << spell.error().text();
    EXPECT_EQ(spell->suggestions, (std::vector<SpellSuggestion> { { "colour", "Spelling_colour" }, { "color", "Spelling_color" } }));

    // The same two suggestions without that command are dropped, and the list is absent rather
    // than empty.
    auto plain = parse_engine_menu(R"({"menu":[)" + suggestions + "]}");
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->suggestions, std::nullopt);
}

TEST(ParseEngineMenu, TheFirstMarkerInItsOrderSetsTheKind)
{
    struct Case {
        std::vector<std::string> commands;
        MenuKind kind;
    };
    // The order meant is the parser's ranking of the markers, not their place in the menu.
    // ".uno:ArrangeMenu" comes first in two rows, yet ".uno:WrapMenu" makes one a Frame and
    // ".uno:ChangePicture" the other a Picture; only alone does it give Object. A marker must
    // match as a whole, so ".uno:InsertCell?x" leaves the kind at Text.
    for (auto const& [commands, kind] : std::vector<Case> {
             { { ".uno:Copy" }, MenuKind::Text },
             { { ".uno:InsertRows", ".uno:TableInsertMenu" }, MenuKind::Table },
             { { ".uno:ArrangeMenu", ".uno:WrapMenu" }, MenuKind::Frame },
             { { ".uno:ChangePicture", ".uno:InsertCell" }, MenuKind::Cell },
             { { ".uno:ArrangeMenu", ".uno:ChangePicture" }, MenuKind::Picture },
             { { ".uno:ArrangeMenu" }, MenuKind::Object },
             { { ".uno:SlideLayoutMenu" }, MenuKind::Slide },
             { { ".uno:InsertCell?x" }, MenuKind::Text },
         }) {
        std::string items;
        // The items are written as disabled, so a marker counts whatever its state. The doubled
        // braces are fmt's escapes for single ones in the JSON.
        for (auto const& command : commands)
            items += fmt::format(R"({}{{"type":"command","command":"{}","enabled":"false"}})", items.empty() ? "" : ",", command);
        auto menu = parse_engine_menu(R"({"menu":[)" + items + "]}");
        ASSERT_TRUE(menu) << items << ": " << menu.error().text();
        EXPECT_EQ(menu->kind, kind) << items;
    }
    EXPECT_EQ(fmt::format("{}", MenuKind::Picture), "Picture");
}

TEST(ParseEngineMenu, NamesTheOffendingItemAsReceived)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // The flag must be the string "true" or "false": a JSON boolean and "TRUE" both fail. It is
    // tested before the command, since "x" has neither and the flag is what gets reported. For a
    // bad item in a submenu the message names the inner item, not the submenu around it. The item
    // is written out again in compact form with its keys in order: the space after "z":1, is gone
    // from the expected text.
    for (auto const& [text, error] : std::vector<Case> {
             { R"({"menu":[{"command":".uno:Copy","enabled":true}]})", R"(a menu item has no enabled flag: {"command":".uno:Copy","enabled":true})" },
             { R"({"menu":[{"command":".uno:Copy","enabled":"TRUE"}]})", R"(a menu item has no enabled flag: {"command":".uno:Copy","enabled":"TRUE"})" },
             { R"({"menu":["x"]})", R"(a menu item has no enabled flag: "x")" },
             { R"({"menu":[{"type":"command","enabled":"true"}]})", R"(a menu item has no command: {"type":"command","enabled":"true"})" },
             { R"({"menu":[{"enabled":"true","command":".uno:SpellCheckApplySuggestion?ApplyRule:string=x"}]})",
                 R"(a suggestion has no text: {"enabled":"true","command":".uno:SpellCheckApplySuggestion?ApplyRule:string=x"})" },
             { R"({"menu":[{"type":"menu","enabled":"true","menu":{}}]})", R"(a submenu is no list: {"type":"menu","enabled":"true","menu":{}})" },
             { R"({"menu":[{"type":"menu","enabled":"true","menu":[{"z":1, "enabled":"no"}]}]})", R"(a menu item has no enabled flag: {"z":1,"enabled":"no"})" },
             { R"({"menu":{}})", "the list has no menu" },
             { R"([{"menu":[]}])", "the list has no menu" },
             { "{\"menu\":[", "a bad kernel list: " + sheet::testing::reader_message("{\"menu\":[") },
         })
        EXPECT_TRUE(fails_with(parse_engine_menu(text), base::ErrorKind::InvalidData, error)) << text;
}

}
}
