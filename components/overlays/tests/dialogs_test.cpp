/*
 * Tests the confirm and prompt dialogs as an owner sees them: which handlers run, in what order,
 * what is logged and where focus ends up. One fixture builds either dialog from its flags and
 * records handler calls in `heard`, so order can be compared as a list. Both kinds share one
 * cancel callback, which is what closes them, and a confirmed or sent dialog runs it before its
 * own handler. Tests call show, act on a button or key, then compare `heard`, the logs and focus.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buttons/variant.h"
#include "components/overlays/dialogs.h"
#include "components/overlays/tests/overlay_fixture.h"
#include "components/theme/theme.h"

namespace ulvo_ivra_component::overlays::dialogs {
namespace {

using ivra::SharedString;
using testing::Field;

// The dialogs' own lines and the dialog's, in the order they came, as "LEVEL message".
std::vector<std::string> dialog_logs()
{
    std::vector<std::string> lines;
    // take_logs empties the log, so a call whose result is ignored serves to discard earlier
    // lines.
    for (auto& line : ivra::testing::take_logs()) {
        // The colon at the end of each marker keeps them apart: the one for `dialog` does not
        // match a line from `dialogs`, so no line is picked up twice on account of its target.
        for (std::string marker : { " ulvo_ivra_component::overlays::dialogs: ", " ulvo_ivra_component::overlays::dialog: " }) {
            auto at = line.find(marker);
            // Keeps the text before the first space, which is the level, and what follows the
            // marker. A line made of INFO, the dialog marker and "closed" becomes "INFO closed".
            if (at != std::string::npos)
                lines.push_back(line.substr(0, line.find(' ')) + " " + line.substr(at + marker.size()));
        }
    }
    return lines;
}

struct QuestionFixture : testing::OverlayFixture {
    bool open = false;
    bool prompt = false;
    bool destructive = false;
    bool with_handler = true;
    bool with_validator = true;
    std::string message = "Delete the sheet?";
    // What the owner's handlers saw, in order; "submit:" carries the text.
    std::vector<std::string> heard;
    // Stays empty until the confirm handler runs. It captures focus at that moment, which a check
    // after the click could not tell apart from a later hand-back.
    std::optional<ivra::FocusId> focus_at_confirm;
    Field answer = field();

    QuestionFixture()
    {
        overlays = [this](ivra::elements::div::Div& root, ivra::Window&, ivra::App&) {
            if (!open)
                return;
            // Given to both dialogs as their way to close, so "cancel" in `heard` means that the
            // dialog closed, not that the user declined.
            auto cancel = dialog::callback([this](ivra::Window& window, ivra::App&) {
                heard.push_back("cancel");
                open = false;
                window.refresh();
            });
            auto id = ivra::ElementId::name(SharedString::from_static("ask"));
            if (!prompt) {
                auto confirm = ConfirmDialog(id, SharedString::from_static("Delete"), SharedString(message), SharedString::from_static("Delete"), cancel).destructive(destructive);
                // Without a handler the dialog is still confirmed and closed; one of the table's
                // rows depends on that.
                if (with_handler)
                    confirm = ConfirmDialog(std::move(confirm).on_confirm(dialog::callback([this](ivra::Window& window, ivra::App&) {
                        heard.push_back("confirm");
                        focus_at_confirm = window.focused();
                    })));
                root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(std::move(confirm))));
                return;
            }
            auto ask = PromptDialog(id, SharedString::from_static("Rename"), answer, cancel).message(SharedString::from_static("A new name")).on_submit(std::make_shared<std::function<void(std::string const&, ivra::Window&, ivra::App&)> const>([this](std::string const& text, ivra::Window&, ivra::App&) { heard.push_back("submit:" + text); }));
            if (with_validator)
                ask = PromptDialog(std::move(ask).validator(std::make_shared<std::function<std::optional<SharedString>(std::string_view)> const>([](std::string_view text) -> std::optional<SharedString> {
                    // Rejects the empty text and "bad" with the same message. Returning nullopt
                    // accepts the text.
                    if (text.empty() || text == "bad")
                        return SharedString::from_static("Not a name");
                    return std::nullopt;
                })));
            root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(std::move(ask))));
        };
        // Reduced motion lets show reach the final picture after a tick of one millisecond.
        // Focusing the opener here gives each test a known place for focus to return to.
        reduce_motion();
        focus(handle_of(*opener));
    }
    void show()
    {
        // The order matters: the dialog is drawn, its opening motion finished, and then the log
        // lines are thrown away so that tests compare only what follows.
        open = true;
        redraw();
        tick(std::chrono::milliseconds(1));
        dialog_logs();
    }
    buttons::VariantColours colours(buttons::ButtonVariant variant) { return buttons::variant_colours(variant, theme().palette); }
    void click_quad(ivra::scene::Quad const* quad)
    {
        // A failed ASSERT returns from this helper alone. With a null quad the test is marked as
        // failed and goes on without a click.
        ASSERT_TRUE(quad);
        click(quad->bounds.origin.x + quad->bounds.size.width / 2, quad->bounds.origin.y + quad->bounds.size.height / 2);
    }
    // The primary button, dimmed or not: the scrim shares its colour but not its size.
    ivra::scene::Quad const* primary()
    {
        // Hue, saturation and lightness are compared but alpha is not, since a disabled button is
        // drawn dimmed. The width limit of 200 rules out the scrim, and alpha above 0 rules out
        // invisible quads.
        auto colour = colours(buttons::ButtonVariant::Primary).background;
        for (auto const& quad : scene().quads()) {
            auto c = quad.background.solid;
            if (c.h == colour.h && c.s == colour.s && c.l == colour.l && c.a > 0 && quad.bounds.size.width < 200)
                return &quad;
        }
        return nullptr;
    }
};

TEST(ConfirmDialog, ConfirmingLogsClosesHandsFocusBackAndThenRunsTheHandler)
{
    struct Case {
        bool destructive;
        bool with_handler;
        buttons::ButtonVariant variant;
        std::vector<std::string> heard;
    };
    // The last row has no handler, so closing leaves "cancel" alone in the list while the log
    // lines stay the same.
    Case const cases[] = {
        { false, true, buttons::ButtonVariant::Primary, { "cancel", "confirm" } },
        { true, true, buttons::ButtonVariant::Danger, { "cancel", "confirm" } },
        { true, false, buttons::ButtonVariant::Danger, { "cancel" } },
    };
    for (auto const& c : cases) {
        QuestionFixture fx;
        fx.destructive = c.destructive;
        fx.with_handler = c.with_handler;
        fx.show();
        auto const* button = fx.quad_of(fx.colours(c.variant).background);
        ASSERT_TRUE(button) << "the confirm button in variant " << int(c.variant);
        fx.click_quad(button);
        EXPECT_FALSE(fx.open);
        EXPECT_EQ(fx.heard, c.heard);
        // The confirmation is logged before the closing, whether or not a handler is set.
        EXPECT_EQ(dialog_logs(), (std::vector<std::string> { "INFO confirm dialog Name(\"ask\"): confirmed", "INFO dialog Name(\"ask\"): closed" }));
        EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id());
        if (c.with_handler) {
            EXPECT_EQ(fx.focus_at_confirm, fx.handle_of(*fx.opener).id()) << "focus is back before the handler runs";
        }
    }

    QuestionFixture fx;
    fx.show();
    // Enter must not confirm by itself here. The fixture stays open, and `heard` later holds just
    // the "cancel" that Escape causes.
    fx.press("enter");
    EXPECT_TRUE(fx.open) << "Enter does nothing at the dialog's level";
    fx.press("escape");
    EXPECT_FALSE(fx.open);
    EXPECT_EQ(fx.heard, std::vector<std::string> { "cancel" }) << "Escape cancels";
}

TEST(ConfirmDialog, AFiftyThousandCharacterMessageLeavesTheButtonsInTheWindow)
{
    std::string huge;
    // The phrase is 16 bytes long, so 3125 turns give exactly 50000. The mixed one below takes 20
    // bytes for 11 characters and ends at 20000 bytes, or 11000 characters.
    while (huge.size() < 50000)
        huge += "a long question ";
    std::string rtl;
    while (rtl.size() < 20000)
        rtl += "שלום مرحبا ";
    for (auto const& text : { huge, rtl }) {
        QuestionFixture fx;
        fx.message = text;
        fx.show();
        auto const* button = fx.primary();
        ASSERT_TRUE(button);
        EXPECT_LE(button->bounds.origin.y + button->bounds.size.height, 600);
        EXPECT_GE(button->bounds.origin.y, 0);
        // Clicking the button proves that it can be reached, not merely that its bounds lie within
        // the window.
        fx.click_quad(button);
        EXPECT_EQ(fx.heard, (std::vector<std::string> { "cancel", "confirm" }));
    }
}

TEST(PromptDialog, TheValidatorDecidesWhatIsSentAndWhatIsHeldBack)
{
    struct Case {
        bool with_validator;
        char const* text;
        bool error_line;
        bool sent;
    };
    // Empty text under a validator is refused without an error line or border, while "bad" shows
    // both. The third row ends in a space to show that the text is sent untrimmed, and the last
    // that empty text passes when there is no validator.
    Case const cases[] = {
        { true, "", false, false },
        { true, "bad", true, false },
        { true, "Sales 2024 ", false, true },
        { false, "", false, true },
    };
    for (auto const& c : cases) {
        QuestionFixture fx;
        fx.prompt = true;
        fx.with_validator = c.with_validator;
        fx.show();
        fx.set_text(fx.answer, c.text);
        auto danger = fx.theme().palette.danger;
        EXPECT_EQ(fx.glyphs_in(danger), c.error_line) << "'" << c.text << "': the error line";
        EXPECT_EQ(fx.border_in(danger), c.error_line) << "'" << c.text << "': the invalid border";
        EXPECT_EQ(fx.focused(), fx.handle_of(fx.answer).id()) << "focus on the field";
        // Submit, then Enter: the same checks.
        for (int way = 0; way < 2 && fx.open; ++way) {
            // A row that is sent closes the dialog on the click, so the loop ends there and Enter
            // is tried only on the rows held back.
            if (way == 0)
                fx.click_quad(fx.primary());
            else
                fx.press("enter");
            auto lines = dialog_logs();
            if (c.sent) {
                EXPECT_EQ(lines, (std::vector<std::string> { "INFO prompt dialog Name(\"ask\"): sent", "INFO dialog Name(\"ask\"): closed" })) << "'" << c.text << "'";
                EXPECT_EQ(fx.heard, (std::vector<std::string> { "cancel", std::string("submit:") + c.text })) << "'" << c.text << "'";
                EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id());
            } else {
                // A disabled Submit takes no click; Enter is held back with the reason.
                std::vector<std::string> expected;
                // The click on the disabled button logs nothing. Enter logs the validator's
                // message, even for the empty text that shows no error line.
                if (way == 1)
                    expected.push_back("INFO prompt dialog Name(\"ask\"): held back, Not a name");
                EXPECT_EQ(lines, expected) << "'" << c.text << "' way " << way;
                EXPECT_TRUE(fx.open);
                EXPECT_EQ(fx.text(fx.answer), c.text) << "the text stays as it was";
                EXPECT_EQ(fx.heard, std::vector<std::string> {});
            }
        }
    }
}

TEST(PromptDialog, SelectsTheTextOncePerOpening)
{
    QuestionFixture fx;
    fx.prompt = true;
    fx.set_text(fx.answer, "Sheet1");
    // Reads the selection afresh on each call, so the checks see the field as it is after the
    // latest redraw.
    auto selection = [&] { return fx.update([&](ivra::App& app) { return app.read(fx.answer).selection(); }); };
    for (int opening = 0; opening < 2; ++opening) {
        fx.show();
        EXPECT_EQ(selection().start, 0u) << opening;
        // "Sheet1" has six characters, so a selection from 0 to 6 covers all of it.
        EXPECT_EQ(selection().end, 6u) << opening;
        // Collapses the selection to a caret at 2, standing in for the user. If the dialog
        // selected the text on every draw, the two redraws would bring back 0 to 6.
        fx.update([&](ivra::App& app) { app.update_entity(fx.answer, [](forms::text::TextInput& input, auto& cx) { input.select_range(2, 2, cx); }); });
        fx.redraw();
        fx.redraw();
        EXPECT_EQ(selection().start, 2u) << "later frames keep the user's selection";
        fx.press("escape");
        EXPECT_FALSE(fx.open);
        // Draws a frame without the dialog, so that the next show counts as a new opening and must
        // select the text again although the caret was left at 2.
        fx.redraw();
    }
}

}
}
