/*
 * Drives the sheet protection dialog through a test window and checks what it shows, keeps and
 * sends. One test calls `toggled` directly; the others make a `ProtectWindow`, open a
 * `SheetProtection` with `open`, then click and type by node id. Results are read back from the
 * dialog slot, the accessibility nodes, the toasts and the sent messages. `open` has to run first,
 * because the other helpers look for a dialog that is already up.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/answers/window.h"
#include "table/protect/protect.h"
#include "table/tests/stand_in_window.h"

namespace ulvo_table::protect {
namespace {

using answers::dialogs::Protect;
using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_lok::sheet::SheetProtection;

// Switching on a name that is already listed moves it to the end, and repeats of it collapse: {
// autofilter, autofilter } with autofilter on gives one autofilter. Switching off a name that is
// absent leaves the list as it was.
TEST(ToggleAllow, KeepsTheOrderOfWhatStaysAndPutsASwitchedOnNameLast)
{
    struct Case {
        std::vector<std::string> allow;
        char const* name;
        bool on;
        std::vector<std::string> after;
    };
    for (auto const& c : std::initializer_list<Case> {
             { { "selectLocked", "selectUnlocked" }, "pivot", true, { "selectLocked", "selectUnlocked", "pivot" } },
             { { "selectLocked", "selectUnlocked", "pivot" }, "selectLocked", true, { "selectUnlocked", "pivot", "selectLocked" } },
             { { "selectLocked", "selectUnlocked" }, "selectLocked", false, { "selectUnlocked" } },
             { {}, "insertRows", false, {} },
             { { "autofilter", "autofilter" }, "autofilter", true, { "autofilter" } },
         })
        EXPECT_EQ(toggled(c.allow, c.name, c.on), c.after) << c.name << (c.on ? " on" : " off");
}

struct ProtectWindow : testing::StandInWindow {
    void open(SheetProtection protection)
    {
        // Copied before the braces below move `protection` away; reading `protection.allow` there,
        // after the move, could find it empty.
        auto allow = protection.allow;
        in_book([&](Book& book, Window& shown, ivra::Context<Book>& cx) {
            answers::apply(book, answers::dialogs::Dialog { Protect { tab, std::move(protection), std::move(allow) } }, shown, cx);
        });
        settle();
    }
    // Gives a copy of the slot's dialog, or nothing when no dialog or one of another kind is open.
    // The copy keeps the handles of the password inputs, so a test can still read them once the
    // dialog has closed.
    std::optional<slot::ProtectSheet> shown()
    {
        return update([&](App& app) -> std::optional<slot::ProtectSheet> {
            auto const& slot = app.read(window->book).dialogs;
            if (!slot.dialog || !std::holds_alternative<slot::ProtectSheet>(*slot.dialog))
                return std::nullopt;
            return std::get<slot::ProtectSheet>(*slot.dialog);
        });
    }
    std::string text_of(ivra::Entity<slot::TextInput> const& input)
    {
        return update([&](App& app) { return app.read(input).text(); });
    }
    // The field's text box, where a click puts the keyboard.
    std::optional<ivra::platform::accessibility::Node> field(std::string const& id)
    {
        auto found = nodes();
        if (!found.contains(id))
            return std::nullopt;
        // The id belongs to a node around the text box, so the search goes below it and takes the
        // first input. Both roles are accepted, which lets a test check for itself that a password
        // box has the password role.
        for (auto const& node : below(found[id]))
            if (node.role == ivra::a11y::Role::PasswordInput || node.role == ivra::a11y::Role::TextInput)
                return node;
        return std::nullopt;
    }
    void type_into(std::string const& id, std::string const& typed)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which carries on
        // with nothing typed.
        auto box = field(id);
        ASSERT_TRUE(box) << id << " has no text box";
        click_bounds(*box);
        // One press for each byte, so `typed` has to be ASCII: a longer UTF-8 character would be
        // split into several presses.
        for (char c : typed)
            press(std::string(1, c));
        settle();
    }
    // The switches' labels in the order shown, each with its state.
    std::vector<std::string> switches()
    {
        auto found = nodes();
        std::vector<std::string> out;
        // The ids count through `OPTIONS`, and an id that isn't drawn is skipped, so a dialog
        // without switches gives an empty list.
        for (std::size_t at = 0; at < OPTIONS.size(); ++at) {
            auto id = "table-protect-allow-" + std::to_string(at);
            if (found.contains(id))
                out.push_back(found[id].label.value_or("") + (found[id].value == "on" ? " on" : " off"));
        }
        return out;
    }
};

TEST(ProtectDialog, ProtectModeOffersBothPasswordsAndTheEightSwitchesAsRead)
{
    ProtectWindow fx;
    fx.open(SheetProtection { .is_protected = false, .password = false, .allow = { "selectLocked", "selectUnlocked" } });
    auto found = fx.nodes();
    for (auto id : { "table-protect", "table-protect-password", "table-protect-confirm", "office-dialog-cancel", "table-protect-go" })
        EXPECT_TRUE(found.contains(id)) << id;
    EXPECT_EQ(found["table-protect"].label, "Protect Sheet");
    EXPECT_EQ(found["table-protect-password"].label, "Password");
    EXPECT_EQ(found["table-protect-confirm"].label, "Confirm");
    EXPECT_EQ(fx.switches(), (std::vector<std::string> {
                                 "Select locked cells on",
                                 "Select unlocked cells on",
                                 "Insert columns off",
                                 "Insert rows off",
                                 "Delete columns off",
                                 "Delete rows off",
                                 "Use filters off",
                                 "Use pivot tables off",
                             }));
    bool protect_label = false;
    for (auto const& node : fx.below(found["table-protect-go"]))
        protect_label = protect_label || node.label == "Protect";
    EXPECT_TRUE(protect_label);

    // Switched as a hand would: the list keeps what stayed and appends what came on.
    fx.click_node("table-protect-allow-7");
    // Option 7 has added pivot, giving { selectLocked, selectUnlocked, pivot }. The first click
    // here takes selectLocked out, and the second puts it back at the end.
    fx.click_node("table-protect-allow-0");
    fx.click_node("table-protect-allow-0");
    ASSERT_TRUE(fx.shown());
    EXPECT_EQ(fx.shown()->allowed, (std::vector<std::string> { "selectUnlocked", "pivot", "selectLocked" }));
    // The switches stay in the order of `OPTIONS` whatever the order of the list: pivot is still
    // the last switch, though selectLocked is now the last name.
    EXPECT_EQ(fx.switches().back(), "Use pivot tables on");
}

TEST(ProtectDialog, APasswordShowsAsBulletsOffersNoValueAndCannotBeCopiedCutOrUndone)
{
    ProtectWindow fx;
    fx.open(SheetProtection {});
    fx.type_into("table-protect-password", "pw");
    auto shown = fx.shown();
    ASSERT_TRUE(shown && shown->password);
    EXPECT_EQ(fx.text_of(*shown->password), "pw");
    auto box = fx.field("table-protect-password");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role, ivra::a11y::Role::PasswordInput);
    // The message dereferences `box->value` only when the expectation fails, and then a value is
    // present.
    EXPECT_FALSE(box->value && !box->value->empty()) << *box->value;
    EXPECT_EQ(fx.update([&](App& app) { return app.read(*shown->password).shown_text(); }), "\u2022\u2022");

    // A known text goes on the clipboard first, so that a copy or cut that got through would show
    // by replacing it.
    fx.update([](App& app) { app.write_to_clipboard(ivra::platform::ClipboardItem { "before" }); });
    fx.press("secondary-a");
    fx.press("secondary-c");
    fx.press("secondary-x");
    fx.settle();
    EXPECT_EQ(fx.update([](App& app) { return app.read_from_clipboard(); })->text, "before");
    EXPECT_EQ(fx.text_of(*shown->password), "pw") << "a cut takes nothing out";
    // Leaves the selection, so that backspace takes one character and "pw" becomes "p". An undo
    // that worked would bring "pw" back.
    fx.press("end");
    fx.press("backspace");
    fx.press("secondary-z");
    fx.settle();
    EXPECT_EQ(fx.text_of(*shown->password), "p") << "a masked field keeps no history";
}

// The two passwords differ in case alone, so a comparison that ignored case would fail this test.
TEST(ProtectDialog, DifferingPasswordsKeepTheDialogWithBothTextsAndSendNothing)
{
    ProtectWindow fx;
    fx.open(SheetProtection {});
    fx.type_into("table-protect-password", "pw");
    fx.type_into("table-protect-confirm", "pW");
    fx.click_node("table-protect-go");
    auto shown = fx.shown();
    ASSERT_TRUE(shown) << "the dialog stays";
    EXPECT_EQ(fx.text_of(*shown->password), "pw");
    EXPECT_EQ(fx.text_of(*shown->confirm), "pW");
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "The passwords differ" });
    EXPECT_TRUE(fx.sent().empty());
}

TEST(ProtectDialog, CancelWipesBothFieldsAsTheDialogGoes)
{
    ProtectWindow fx;
    fx.open(SheetProtection {});
    fx.type_into("table-protect-password", "secret");
    fx.type_into("table-protect-confirm", "secret");
    // Taken before the cancel, because the slot is empty afterwards. The handles in this copy show
    // that the inputs' texts were cleared, not just that the dialog let go of them.
    auto shown = fx.shown();
    ASSERT_TRUE(shown);
    fx.click_node("office-dialog-cancel");
    EXPECT_FALSE(fx.shown());
    EXPECT_EQ(fx.text_of(*shown->password), "");
    EXPECT_EQ(fx.text_of(*shown->confirm), "");
    EXPECT_TRUE(fx.sent().empty());
}

TEST(ProtectDialog, UnprotectModeAsksForThePasswordOnlyWhenTheProtectionHasOne)
{
    for (bool password : { true, false }) {
        SCOPED_TRACE(password ? "with a password" : "without");
        // A new window for each pass, so the second starts without the first one's dialog.
        ProtectWindow fx;
        fx.open(SheetProtection { .is_protected = true, .password = password, .allow = { "selectLocked" } });
        auto found = fx.nodes();
        ASSERT_TRUE(found.contains("table-protect"));
        EXPECT_EQ(found["table-protect"].label, "Unprotect Sheet");
        EXPECT_EQ(found.contains("table-protect-password"), password);
        EXPECT_FALSE(found.contains("table-protect-confirm"));
        EXPECT_TRUE(fx.switches().empty());
        bool unprotect_label = false;
        for (auto const& node : fx.below(found["table-protect-go"]))
            unprotect_label = unprotect_label || node.label == "Unprotect";
        EXPECT_TRUE(unprotect_label);
    }
}

}
}
