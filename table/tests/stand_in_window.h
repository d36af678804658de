#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/actions/actions.h"
#include "components/actions/key_bindings.h"
#include "components/primitives/tests/component_fixture.h"
#include "lok/view/actions.h"
#include "lok/view/tests/view_fixture.h"
#include "office/lib/office.h"
#include "table/actions/actions.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/tests/headless_window.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"

namespace ulvo_table::testing {

using book::Book;
using ivra::App;
using ivra::Window;
using ivra::platform::accessibility::Node;
using ulvo_lok::view::ViewInput;
using ulvo_lok::view::testing::FakeEngine;

// A base listed ahead of HeadlessWindow, so these members are constructed before `window` is
// handed to that base's constructor and are destroyed after that base is gone.
struct WindowState : Announced {
    base::testing::TempDir scratch;
    std::optional<book::Built> window;
    std::shared_ptr<ulvo_lok::client::Feed> feed { std::make_shared<ulvo_lok::client::Feed>() };
    // Filled by the constructor's call to stand_in_spreadsheet; sent() reads the first one, and
    // the destructor releases each.
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::uint64_t tab = 0;
};

// The spreadsheet window on the headless platform, its one tab "Book.ods" on the recording
// stand-in engine: dialogs are drawn, clicked and typed into as a hand would, and what the tab was
// sent is read from the engine.
struct StandInWindow : WindowState, HeadlessWindow {
    StandInWindow()
        : HeadlessWindow(window)
    {
        // Creates the parent "work" as well, the folder the office is created on below.
        std::filesystem::create_directories(scratch.path() / "work" / "tab");
        platform_window().simulate_active_status_change(true);
        // A dialog stands where it ends up at once: a click goes where its screen-reader bounds say.
        reduce_motion();
        with_window([this](Window& shown, App& app) {
            ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() });
            ulvo_ivra_component::bind_input_keys(app);
            window = book::build_window(ulvo_office::Office::create({}, scratch.path() / "work", app), ulvo_lok::protocol::Wanted::Spreadsheet, shown, app);
            app.update_entity(window->book, [&](Book& book, ivra::Context<Book>& cx) {
                // The id is taken first because the document, the tab and the active selection all
                // use it.
                tab = book.office.take_tab_id();
                auto [doc, view] = ulvo_lok::view::testing::stand_in_spreadsheet(100 + tab, engines, feed, cx.app());
                auto& added = book.office.add_tab(ulvo_office::Tab { .id = tab, .name = ivra_shared_string::SharedString::from_static("Book.ods"), .view = view, .doc = doc });
                added.work_dir = scratch.path() / "work" / "tab";
                book.office.active = tab;
            });
            shown.refresh();
        });
        redraw();
    }
    ~StandInWindow()
    {
        // The window goes first, inside an app update and while the HeadlessWindow base is still
        // alive; the engines are released only afterwards.
        update([&](App&) { window.reset(); });
        for (auto const& engine : engines)
            engine->release();
    }

    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        // Both lambdas return by value, so a reference returned by `work` reaches the caller as a
        // copy.
        return with_window([&](Window& shown, App& app) { return app.update_entity(window->book, [&](Book& book, ivra::Context<Book>& cx) { return work(book, shown, cx); }); });
    }
    void settle()
    {
        // Tasks run before the redraw, so the next nodes() sees what they changed.
        app.dispatcher->run_until_parked();
        redraw();
    }
    void click_bounds(Node const& node)
    {
        // Elements 0 and 2 are the horizontal edges, 1 and 3 the vertical ones: 10, 20, 50, 40 is
        // clicked at 30, 30.
        auto bounds = node.bounds.value();
        click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
        settle();
    }
    void click_node(std::string const& id)
    {
        auto found = nodes();
        // A failed ASSERT leaves only this method; the calling test runs on unless it checks for
        // the failure.
        ASSERT_TRUE(found.contains(id)) << id << " is not shown";
        click_bounds(found[id]);
    }
    // A segment of a segmented control, by its label.
    void choose(std::string const& control, std::string const& label)
    {
        auto found = nodes();
        ASSERT_TRUE(found.contains(control)) << control << " is not shown";
        for (auto const& node : below(found[control]))
            if (node.role == ivra::a11y::Role::RadioButton && node.label && *node.label == label) {
                // The nodes were read before this click, so the loop ends here instead of going on
                // with an outdated tree.
                click_bounds(node);
                return;
            }
        FAIL() << control << " has no segment " << label;
    }
    // The chosen segment's label.
    std::string chosen(std::string const& control)
    {
        auto found = nodes();
        // Keeps a missing control apart from one with no segment on, which gives an empty string.
        if (!found.contains(control))
            return "(no " + control + ")";
        for (auto const& node : below(found[control]))
            if (node.role == ivra::a11y::Role::RadioButton && node.toggled == ivra::a11y::Toggled::On)
                return node.label.value_or("");
        return "";
    }
    // A number field's value as shown, or none when the field is not shown.
    std::optional<std::string> number(std::string const& id)
    {
        auto found = nodes();
        if (!found.contains(id))
            return std::nullopt;
        // A field that is shown but carries no value gives an empty string, not none.
        return found[id].value.value_or("");
    }
    // Into the number field: everything in it replaced by `typed`, then Enter.
    void type_number(std::string const& id, std::string const& typed)
    {
        auto found = nodes();
        ASSERT_TRUE(found.contains(id)) << id << " is not shown";
        // The id names the field as a whole; the part that takes typing is the spin button found
        // below it.
        for (auto const& node : below(found[id]))
            if (node.role == ivra::a11y::Role::SpinButton) {
                click_bounds(node);
                // Selects the old content, so the first key typed replaces it. Keys are then sent
                // byte by byte, "12" as "1" and "2", so `typed` has to be ASCII.
                press("secondary-a");
                for (char c : typed)
                    press(std::string(1, c));
                press("enter");
                settle();
                return;
            }
        FAIL() << id << " holds no number field";
    }
    // The commands the tab's engine was sent, "id 'argument' …".
    std::vector<std::string> sent()
    {
        app.dispatcher->run_until_parked();
        std::vector<std::string> out;
        // Nothing is cleared here, so a later call lists the earlier commands again. Inputs of
        // other kinds are skipped. Two arguments a and b read "id 'a' 'b'", and no arguments read
        // "id ''".
        for (auto const& input : engines.at(0)->served)
            if (auto const* batch = std::get_if<ViewInput::Actions>(&input.kind))
                for (auto const& [id, texts] : batch->actions)
                    out.push_back(fmt::format("{} '{}'", id, fmt::join(texts, "' '")));
        return out;
    }
    std::vector<std::string> toasts()
    {
        // Reads the toaster as it stands, without running pending tasks first; the messages are
        // copied out as plain strings.
        return update([&](App& app) {
            std::vector<std::string> said;
            for (auto const& entry : app.read(app.read(window->root).toaster).entries)
                said.push_back(entry.toast.message.to_string());
            return said;
        });
    }
};

}
