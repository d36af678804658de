/*
 * Checks two pure conversions of the X11 layer against tables of input and expected text: compound
 * text bytes to UTF-8, and X keysyms to the framework's key names. Neither test needs an X server,
 * and a failing row prints its input.
 */
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "framework/platform/x11/x11_input_method.h"
#include "framework/platform/x11/x11_keyboard.h"

using namespace ivra::platform::x11;

TEST(CompoundText, ReadsLatin1Utf8AndTwoByteSegmentsAsInputMethodsSendThem)
{
    struct Case {
        std::string_view compound;
        std::string_view utf8;
    };
    // Undecodable input turns into one U+FFFD instead of vanishing: the lone \xff in a UTF-8
    // segment, the unassigned cell 7e 7e and the unknown set Z with its two bytes each give a
    // single \xef\xbf\xbd. A UTF-8 segment with no closing escape still converts.
    for (auto [compound, utf8] : std::initializer_list<Case> {
             { "plain", "plain" },
             { "caf\xe9", "café" },
             { "\x1b%G\xe6\xbc\xa2\xe5\xad\x97\x1b%@", "漢字" },
             { "a\x1b%G\xc3\xbc\x1b%@b", "aüb" },
             { "\x1b%G\xe3\x81\x8b", "か" },
             { "\x1b%G\xff\x1b%@", "\xef\xbf\xbd" },
             { "", "" },
             // The two-byte sets, in either half, as ibus sends a composition without UTF-8.
             { "\x1b$(BG/", "年" },
             { "\x1b$)A\xc4\xe3\xba\xc3", "你好" },
             { "\x1b$(ADc", "你" },
             { "\x1b$(CGQ", "한" },
             { "a\x1b$(BG/\x1b(Bb", "a年b" },
             { "\x1b$(A\x7e\x7e", "\xef\xbf\xbd" },
             { "\x1b$(Z!!", "\xef\xbf\xbd" },
         })
        EXPECT_EQ(compound_text_to_utf8(compound), utf8) << compound;
}

TEST(KeyNames, NameKeysByTheirUnshiftedSymbolInLowerCase)
{
    struct Case {
        std::uint32_t keysym;
        std::string_view name;
    };
    // Different keysyms may share a name, so a binding on "enter" matches both Return and
    // KP_Enter. Shifted Tab arrives as ISO_Left_Tab and must still read "tab".
    for (auto [keysym, name] : std::initializer_list<Case> {
             { XKB_KEY_a, "a" },
             { XKB_KEY_A, "a" },
             { XKB_KEY_5, "5" },
             { XKB_KEY_minus, "-" },
             { XKB_KEY_adiaeresis, "ä" },
             { XKB_KEY_Return, "enter" },
             { XKB_KEY_KP_Enter, "enter" },
             { XKB_KEY_BackSpace, "backspace" },
             { XKB_KEY_ISO_Left_Tab, "tab" },
             { XKB_KEY_space, "space" },
             { XKB_KEY_Prior, "pageup" },
             { XKB_KEY_Next, "pagedown" },
             { XKB_KEY_F5, "f5" },
             { XKB_KEY_F24, "f24" },
             { XKB_KEY_Control_R, "control" },
             { XKB_KEY_Super_L, "platform" },
             { XKB_KEY_ISO_Level3_Shift, "altgr" },
             { XKB_KEY_dead_circumflex, "dead_circumflex" },
         })
        EXPECT_EQ(key_name_for_keysym(keysym), name) << keysym;
}
