/*
 * Drives a Dialog through a simulated window and checks keyboard focus, closing, log lines and
 * geometry. The fixture's overlay closure rebuilds the dialog from plain member flags on each
 * draw, so a test sets flags, calls show, sends keys or clicks, then reads counters, logs and
 * drawn quads. The opener must hold focus before show wherever a test expects focus to return to
 * it. Taking the logs empties them, so tests do that just before the action whose lines they
 * compare. The pixel figures rest on a window of 800 by 600 and 16 pixels to the rem.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/overlays/dialog.h"
#include "components/overlays/tests/overlay_fixture.h"
#include "components/theme/theme.h"

namespace ulvo_ivra_component::overlays::dialog {
namespace {

using ivra::SharedString;
using testing::Field;

// A colour used as a marker: quad_of finds the footer block by it, so nothing else in the scene
// may be drawn in the same one.
constexpr ivra::Hsla MARK_FOOTER { 0.5f, 1.0f, 0.5f, 1.0f };
constexpr char const* TARGET = "ulvo_ivra_component::overlays::dialog";
constexpr char const* FOCUS = "ulvo_ivra_component::primitives::focus";

// A dialog with two fields, the second a multi-line one that would take Enter as a new line.
struct DialogFixture : testing::OverlayFixture {
    bool open = false;
    bool with_first = true;
    bool with_enter = true;
    bool show_second = true;
    bool full = false;
    // Presses that reached the blocks under the dialog: one in the window's top band, one below it.
    int under_top = 0;
    int under_page = 0;
    std::string title = "Rename";
    std::optional<std::string> description;
    int entered = 0;
    int closed = 0;
    Field first = field();
    Field second = field();

    DialogFixture()
    {
        update([&](ivra::App& app) { app.update_entity(second, [](forms::text::TextInput& input, auto&) { input.multi_line(2, 4); }); });
        // The closure captures `this` and reads the flags at draw time. Changing a flag has no
        // effect until the next redraw, and the fixture must not be moved or copied once built.
        overlays = [this](ivra::elements::div::Div& root, ivra::Window&, ivra::App& app) {
            // The first block spans x 700 to 740 and y 8 to 28, the second y 400 to 420, so clicks
            // at (710, 16) and (710, 410) land on them.
            root = ivra::elements::div::Div(std::move(root)
                                                .child(ivra::testing::at(700, 8, 40, 20).id(ivra::ElementId::name(SharedString::from_static("under-top"))).on_click([this](auto const&, ivra::Window&, ivra::App&) { ++under_top; }))
                                                .child(ivra::testing::at(700, 400, 40, 20).id(ivra::ElementId::name(SharedString::from_static("under-page"))).on_click([this](auto const&, ivra::Window&, ivra::App&) { ++under_page; })));
            if (!open)
                return;
            // The dialog does not remove itself: the owner's callback clears `open` and asks for a
            // redraw, and the next draw leaves the dialog out. Counting the calls shows whether
            // one closing reports itself once.
            auto dialog = Dialog(ivra::ElementId::name(SharedString::from_static("rename")), SharedString(title), callback([this](ivra::Window& window, ivra::App&) {
                ++closed;
                open = false;
                window.refresh();
            }));
            if (description)
                dialog = Dialog(std::move(dialog).description(SharedString(*description)));
            dialog = Dialog(std::move(dialog).child(ivra::into_element(forms::input::Input(first))));
            if (show_second)
                dialog = Dialog(std::move(dialog).child(ivra::into_element(forms::input::Input(second))));
            dialog = Dialog(std::move(dialog).footer_item([](Callback const&) { return ivra::ElementBox::make(ulvo_ivra_component::testing::block(60, 24, MARK_FOOTER)); }));
            if (full)
                dialog = Dialog(std::move(dialog).full_window(true));
            // Turning this off while `with_enter` stays on is the combination the death test
            // relies on, so tests that want a dialog without a first field must clear both flags.
            if (with_first)
                dialog = Dialog(std::move(dialog).focus_first(app.read(first).focus_handle()));
            // on_enter takes a function that is given a callback and returns the one to run. This
            // one ignores its argument, so Enter counts without closing the dialog.
            if (with_enter)
                dialog = Dialog(std::move(dialog).on_enter([this](Callback const&) { return callback([this](ivra::Window&, ivra::App&) { ++entered; }); }));
            root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(std::move(dialog))));
        };
    }
    void show()
    {
        open = true;
        redraw();
        frame();
    }
};

TEST(Dialog, TakesTheKeyboardRunsEnterOnlyFromItsFirstFieldAndGivesFocusBack)
{
    struct Case {
        char const* what;
        bool with_first;
        bool with_enter;
        // Where focus is put before the key: "" leaves it where the dialog put it.
        char const* focus_in;
        char const* key;
        int entered;
        bool stays_open;
    };
    // Rows without a first field also go without Enter, because the dialog stops the program when
    // it has the one and not the other. Enter is expected to count in the first row only, and
    // Escape to close from wherever focus is.
    Case const cases[] = {
        { "Enter in the first field", true, true, "", "enter", 1, true },
        { "Enter in the second field", true, true, "second", "enter", 0, true },
        { "Enter without a first field", false, false, "", "enter", 0, true },
        { "Escape from the first field", true, true, "", "escape", 0, false },
        { "Escape without a first field", false, false, "", "escape", 0, false },
        { "Escape from the second field", true, true, "second", "escape", 0, false },
    };
    for (auto const& c : cases) {
        DialogFixture fx;
        fx.with_first = c.with_first;
        fx.with_enter = c.with_enter;
        // Focus goes to the opener before the dialog is shown, so there is something to hand back
        // and to compare with at the end.
        fx.focus(fx.handle_of(*fx.opener));
        fx.show();
        if (c.with_first)
            EXPECT_EQ(fx.focused(), fx.handle_of(fx.first).id()) << c.what << ": focus lands on the first field";
        else
            EXPECT_NE(fx.focused(), fx.handle_of(*fx.opener).id()) << c.what << ": the dialog holds focus itself";
        if (std::string(c.focus_in) == "second")
            fx.focus(fx.handle_of(fx.second));
        // Drops the lines from opening, so that the comparison after closing sees just what the
        // key press caused.
        ivra::testing::take_logs();
        fx.press(c.key);
        EXPECT_EQ(fx.entered, c.entered) << c.what;
        EXPECT_EQ(fx.open, c.stays_open) << c.what;
        // The second field is multi-line, so an Enter that got through to it would show up here as
        // a line break in its text.
        EXPECT_EQ(fx.text(fx.second), "") << c.what << ": the second field never sees Enter";
        if (!c.stays_open) {
            EXPECT_EQ(fx.closed, 1) << c.what;
            EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id()) << c.what << ": focus is back on the opener";
            EXPECT_EQ(fx.logs(TARGET), std::vector<std::string> { "INFO dialog Name(\"rename\"): closed" }) << c.what;
        }
    }
}

TEST(Dialog, EngagesOnceTakesBackFocusItsFieldLostAndSaysWhatItHandsBack)
{
    DialogFixture fx;
    fx.focus(fx.handle_of(*fx.opener));
    fx.show();
    fx.redraw();
    fx.redraw();
    // show draws the dialog once and the two redraws draw it again. A record per render would
    // leave stale ones behind after a single close.
    EXPECT_EQ(fx.overlay_records(), 1u) << "three renders engage once";

    fx.focus(fx.handle_of(fx.second));
    ivra::testing::take_logs();
    // Removes the field that holds focus while the dialog stays open. Focus must then land inside
    // the overlay: neither nowhere nor back on the opener, as the next checks say.
    fx.show_second = false;
    fx.redraw();
    fx.frame();
    auto lines = fx.logs(FOCUS);
    EXPECT_NE(std::ranges::find(lines, "INFO focus: its element left the tree; the overlay takes it back"), lines.end());
    EXPECT_NE(fx.focused(), std::nullopt);
    EXPECT_NE(fx.focused(), fx.handle_of(*fx.opener).id());

    fx.press("escape");
    EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id());
    EXPECT_EQ(fx.overlay_records(), 0u);
    lines = fx.logs(FOCUS);
    EXPECT_NE(std::ranges::find(lines, "INFO focus: handed back after an overlay"), lines.end());

    // A second fixture opens with nothing focused. Closing then has no target to hand focus to,
    // and the log must say so instead of claiming a hand-back.
    DialogFixture gx;
    gx.with_window([](ivra::Window& window, ivra::App& app) { window.blur(app); });
    gx.show();
    ivra::testing::take_logs();
    gx.press("escape");
    EXPECT_EQ(gx.logs(FOCUS), std::vector<std::string> { "INFO focus: overlay closed, nothing was focused before" });
}

TEST(Dialog, TabAndF6GoRoundInsideTheDialog)
{
    DialogFixture fx;
    fx.focus(fx.handle_of(*fx.opener));
    fx.show();
    std::vector<ivra::FocusId> inside { fx.handle_of(fx.first).id(), fx.handle_of(fx.second).id() };
    for (char const* key : { "tab", "shift-tab", "f6", "shift-f6" }) {
        // Twenty presses are far more than the two fields need, so each key runs past the end of
        // the ring many times, where a leak to the page behind would show.
        for (int i = 0; i < 20; ++i) {
            fx.press(key);
            auto now = fx.focused();
            ASSERT_TRUE(now) << key << " " << i;
            EXPECT_NE(std::ranges::find(inside, *now), inside.end()) << key << " press " << i << " left the dialog";
        }
    }
}

TEST(DialogDeathTest, EnterWithoutAFirstFieldStops)
{
    // In this style the child process starts the test program afresh and runs up to the death
    // statement, instead of carrying on from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture is built inside the statement, so it lives in the child process that is expected
    // to die. `with_enter` keeps its default of true, which makes the missing first field fatal.
    EXPECT_DEATH(
        {
            DialogFixture fx;
            fx.with_first = false;
            fx.show();
        },
        "a dialog that takes Enter names its field with focus_first");
}

TEST(Dialog, ReducedMotionShowsItWholeAfterOneMillisecond)
{
    DialogFixture fx;
    fx.reduce_motion();
    fx.show();
    fx.tick(std::chrono::milliseconds(1));
    auto const* panel = fx.panel();
    ASSERT_TRUE(panel) << "27.5 rem wide";
    EXPECT_FLOAT_EQ(panel->background.solid.a, fx.theme().palette.overlay.a) << "fully opaque";
    // 27.5 rem at 16 pixels is 440, so in a window 800 wide the panel starts at x = 180.
    EXPECT_FLOAT_EQ(panel->bounds.origin.x, (800 - 440) / 2.0f) << "centred";
    EXPECT_TRUE(fx.settles());

    // Eight pixels in from the panel's corner is still on the panel. The later click at x = 4 is
    // well left of 180 and so falls on the scrim.
    fx.click(panel->bounds.origin.x + 8, panel->bounds.origin.y + 8);
    EXPECT_TRUE(fx.open) << "a press on the panel keeps it";
    fx.click(4, 590);
    EXPECT_FALSE(fx.open) << "a press on the scrim closes it";
    EXPECT_EQ(fx.closed, 1);
}

TEST(Dialog, LongTitlesAndDescriptionsKeepTheFooterInTheWindow)
{
    // size() counts bytes. Five bytes a turn make exactly 5000 here after 1000 turns. The Hebrew
    // phrase takes 18 bytes for 10 characters, so its text ends at 4014 bytes and 2230 characters.
    std::string long_title;
    while (long_title.size() < 5000)
        long_title += "word ";
    std::string hebrew;
    while (hebrew.size() < 4000)
        hebrew += "שלום עולם ";
    std::string arabic;
    while (arabic.size() < 4000)
        arabic += "مرحبا بالعالم ";
    struct Case {
        char const* what;
        std::string title;
        std::optional<std::string> description;
        bool full = false;
    };
    Case const cases[] = {
        { "a 5 000-character title", long_title, std::nullopt },
        { "a long title and a long description", long_title, long_title },
        { "a short title over a long description", "Rename", long_title },
        { "Hebrew", hebrew, hebrew },
        { "Arabic", arabic, arabic },
        { "a full-window page with a 5 000-character title", long_title, std::nullopt, true },
        { "a full-window page with a long title and description", long_title, long_title, true },
    };
    for (auto const& c : cases) {
        DialogFixture fx;
        fx.full = c.full;
        fx.title = c.title;
        fx.description = c.description;
        fx.reduce_motion();
        fx.show();
        fx.tick(std::chrono::milliseconds(1));
        auto const* footer = fx.quad_of(MARK_FOOTER);
        ASSERT_TRUE(footer) << c.what;
        EXPECT_GE(footer->bounds.origin.y, 0) << c.what;
        EXPECT_LE(footer->bounds.origin.y + footer->bounds.size.height, 600) << c.what << ": the footer stays inside the window";
        // The floating panel exists only outside full-window mode. Its foot may reach 600 - 38 + 1
        // = 563 at most: the window's height less 2.375 rem, with one pixel of tolerance.
        if (!c.full) {
            auto const* panel = fx.panel();
            ASSERT_TRUE(panel) << c.what;
            EXPECT_LE(panel->bounds.origin.y + panel->bounds.size.height, 600 - 2.375f * 16 + 1) << c.what;
        }
        fx.press("escape");
        EXPECT_FALSE(fx.open) << c.what << ": Escape still closes";
    }
}

TEST(Dialog, AFullWindowPageCoversAllButTheTopBandAndItsCloseButtonGivesFocusBack)
{
    DialogFixture fx;
    fx.full = true;
    fx.reduce_motion();
    // Both blocks are clicked before the dialog opens. This proves that the coordinates hit them
    // and sets both counts to 1, so an unchanged count later means the page kept the press out.
    fx.click(710, 16);
    fx.click(710, 410);
    ASSERT_EQ(std::pair(fx.under_top, fx.under_page), std::pair(1, 1)) << "the blocks under the dialog take presses while it is closed";
    // Focus is set after those clicks, so whatever they did to it, the opener holds it when the
    // dialog opens.
    fx.focus(fx.handle_of(*fx.opener));
    fx.show();
    fx.tick(std::chrono::milliseconds(1));
    EXPECT_EQ(fx.focused(), fx.handle_of(fx.first).id()) << "the first field, as in the floating panel";

    // The page in the window's own background, from the band's foot to the window's.
    float const band = 2.375f * 16;
    auto const* page = fx.quad_of(fx.theme().palette.bg, 800);
    ASSERT_TRUE(page);
    EXPECT_FLOAT_EQ(page->bounds.origin.y, band);
    // The band is 38 pixels high, which leaves 562 for the page.
    EXPECT_FLOAT_EQ(page->bounds.size.height, 600 - band);
    EXPECT_EQ(fx.panel(), nullptr) << "no floating panel";
    auto const* footer = fx.quad_of(MARK_FOOTER);
    ASSERT_TRUE(footer);
    EXPECT_LE(footer->bounds.origin.y + footer->bounds.size.height, 600 - 16) << "the footer bar at the page's foot";
    // Together with the check above, the top of the 24-pixel block must lie between 543 and 560:
    // its foot is at least 16 pixels above the window's, with up to 17 pixels of play.
    EXPECT_GE(footer->bounds.origin.y, 600 - 16 - 24 - 1 - 16);

    // What lies under the page takes no press; the band above it still does.
    fx.click(710, 410);
    EXPECT_EQ(fx.under_page, 1);
    EXPECT_TRUE(fx.open) << "the page has no scrim to close it";
    fx.click(710, 16);
    EXPECT_EQ(fx.under_top, 2) << "the top band stays uncovered";
    // Puts focus back inside the dialog after the press on the band, so the close button is tried
    // from the usual state.
    fx.focus(fx.handle_of(fx.first));

    // The close button: the one glyph drawn at the header bar's right end.
    ivra::scene::MonochromeSprite const* close = nullptr;
    // The filter takes glyphs starting right of x = 700 and between y = 38 and 118. Should several
    // match, the last one wins. The pointer refers into the current scene, so it must be used
    // before the next draw.
    for (auto const& sprite : fx.scene().monochrome_sprites())
        if (sprite.bounds.origin.x > 700 && sprite.bounds.origin.y > band && sprite.bounds.origin.y < band + 80)
            close = &sprite;
    ASSERT_TRUE(close);
    ivra::testing::take_logs();
    fx.click(close->bounds.origin.x + close->bounds.size.width / 2, close->bounds.origin.y + close->bounds.size.height / 2);
    EXPECT_FALSE(fx.open);
    EXPECT_EQ(fx.closed, 1);
    EXPECT_EQ(fx.logs(TARGET), std::vector<std::string> { "INFO dialog Name(\"rename\"): closed" });
    EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id()) << "handed back to the field that opened it";
}

}
}
