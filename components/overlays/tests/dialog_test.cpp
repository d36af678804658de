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

constexpr ivra::Hsla MARK_FOOTER { 0.5f, 1.0f, 0.5f, 1.0f };
constexpr char const* TARGET = "ulvo_ivra_component::overlays::dialog";
constexpr char const* FOCUS = "ulvo_ivra_component::primitives::focus";

// A dialog with two fields, the second a multi-line one that would take Enter as a new line.
struct DialogFixture : testing::OverlayFixture {
    bool open = false;
    bool with_first = true;
    bool with_enter = true;
    bool show_second = true;
    std::string title = "Rename";
    std::optional<std::string> description;
    int entered = 0;
    int closed = 0;
    Field first = field();
    Field second = field();

    DialogFixture()
    {
        update([&](ivra::App& app) { app.update_entity(second, [](forms::text::TextInput& input, auto&) { input.multi_line(2, 4); }); });
        overlays = [this](ivra::elements::div::Div& root, ivra::Window&, ivra::App& app) {
            if (!open)
                return;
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
            if (with_first)
                dialog = Dialog(std::move(dialog).focus_first(app.read(first).focus_handle()));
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
        fx.focus(fx.handle_of(*fx.opener));
        fx.show();
        if (c.with_first)
            EXPECT_EQ(fx.focused(), fx.handle_of(fx.first).id()) << c.what << ": focus lands on the first field";
        else
            EXPECT_NE(fx.focused(), fx.handle_of(*fx.opener).id()) << c.what << ": the dialog holds focus itself";
        if (std::string(c.focus_in) == "second")
            fx.focus(fx.handle_of(fx.second));
        ivra::testing::take_logs();
        fx.press(c.key);
        EXPECT_EQ(fx.entered, c.entered) << c.what;
        EXPECT_EQ(fx.open, c.stays_open) << c.what;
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
    EXPECT_EQ(fx.overlay_records(), 1u) << "three renders engage once";

    fx.focus(fx.handle_of(fx.second));
    ivra::testing::take_logs();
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
    EXPECT_FLOAT_EQ(panel->bounds.origin.x, (800 - 440) / 2.0f) << "centred";
    EXPECT_TRUE(fx.settles());

    fx.click(panel->bounds.origin.x + 8, panel->bounds.origin.y + 8);
    EXPECT_TRUE(fx.open) << "a press on the panel keeps it";
    fx.click(4, 590);
    EXPECT_FALSE(fx.open) << "a press on the scrim closes it";
    EXPECT_EQ(fx.closed, 1);
}

TEST(Dialog, LongTitlesAndDescriptionsKeepTheFooterInTheWindow)
{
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
    };
    Case const cases[] = {
        { "a 5 000-character title", long_title, std::nullopt },
        { "a long title and a long description", long_title, long_title },
        { "a short title over a long description", "Rename", long_title },
        { "Hebrew", hebrew, hebrew },
        { "Arabic", arabic, arabic },
    };
    for (auto const& c : cases) {
        DialogFixture fx;
        fx.title = c.title;
        fx.description = c.description;
        fx.reduce_motion();
        fx.show();
        fx.tick(std::chrono::milliseconds(1));
        auto const* footer = fx.quad_of(MARK_FOOTER);
        ASSERT_TRUE(footer) << c.what;
        EXPECT_GE(footer->bounds.origin.y, 0) << c.what;
        EXPECT_LE(footer->bounds.origin.y + footer->bounds.size.height, 600) << c.what << ": the footer stays inside the window";
        auto const* panel = fx.panel();
        ASSERT_TRUE(panel) << c.what;
        EXPECT_LE(panel->bounds.origin.y + panel->bounds.size.height, 600 - 2.375f * 16 + 1) << c.what;
        fx.press("escape");
        EXPECT_FALSE(fx.open) << c.what << ": Escape still closes";
    }
}

}
}
