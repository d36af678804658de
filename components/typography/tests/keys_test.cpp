/*
 * Pins the text labels of key chords in styles 0, 1 and 2, and the splitting of a sequence into
 * chords. Labelling takes one chord at a time and stops the process on a bad one.
 */
#include <gtest/gtest.h>

#include "components/typography/keys.h"

namespace ulvo_ivra_component::typography::keys {
namespace {

TEST(KeystrokeLabel, LabelsChordsInEachStyle)
{
    struct Case {
        std::string_view chord;
        std::string_view symbols, win, super;
    };
    // Modifiers come out in a fixed order whatever the input's: "cmd-alt-enter" puts Alt first. In
    // "ctrl--" the last hyphen is the key itself.
    for (auto c : std::initializer_list<Case> {
             { "secondary-s", "⌃S", "Ctrl+S", "Ctrl+S" },
             { "secondary-shift-s", "⌃⇧S", "Ctrl+Shift+S", "Ctrl+Shift+S" },
             { "cmd-alt-enter", "⌥⌘↩", "Alt+Win+Enter", "Alt+Super+Enter" },
             { "ctrl-fn-f6", "⌃fnF6", "Ctrl+Fn+F6", "Ctrl+Fn+F6" },
             { "escape", "⎋", "Esc", "Esc" },
             { "shift-tab", "⇧⇥", "Shift+Tab", "Shift+Tab" },
             { "backspace", "⌫", "Backspace", "Backspace" },
             { "delete", "⌦", "Del", "Del" },
             { "pageup", "PgUp", "PgUp", "PgUp" },
             { "alt-up", "⌥↑", "Alt+↑", "Alt+↑" },
             { "ctrl--", "⌃-", "Ctrl+-", "Ctrl+-" },
         }) {
        EXPECT_EQ(keystroke_label(c.chord, 0), c.symbols) << c.chord;
        EXPECT_EQ(keystroke_label(c.chord, 1), c.win) << c.chord;
        EXPECT_EQ(keystroke_label(c.chord, 2), c.super) << c.chord;
    }
}

TEST(KeystrokeLabel, StopsOnAChordThatDoesNotParse)
{
    EXPECT_DEATH((void)keystroke_label("ctrl-a-b", 2), "bad keystroke ctrl-a-b: ");
}

TEST(SplitSequence, SplitsAtWhitespace)
{
    // Runs of blanks, at the ends too, yield no empty chords.
    EXPECT_EQ(split_sequence("  ctrl-k \t ctrl-s "), (std::vector<std::string_view> { "ctrl-k", "ctrl-s" }));
    EXPECT_TRUE(split_sequence("   ").empty());
}

}
}
