// A form on X11 for an accessibility client to read: a button, two check boxes, a list with a
// selected row, a combo box, a slider, a text input, a masked input and a label. The "Rename"
// button's accessibility handler renames the label and adds a row; Tab moves the focus between
// "Save" and "Name". Reports on standard output: "ready 0x<window>", "clicked <name>",
// "focused <name>" and the window's log lines, with the window's own debug lines, which name every
// tree it sends.
//
// Commands on standard input: sync | quit

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "framework/app/application.h"
#include "framework/elements/div.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using namespace std::chrono_literals;
using elements::div::div;
using elements::div::Div;
using testing::run_on_x11;
using testing::say;
using testing::TestView;
using testing::x11_window_id;

namespace demo {
// Carries no data. Tab is bound to it under the "Demo" key context, and the form's root listens
// for it.
struct FocusNext : UnitAction<FocusNext> {
    static constexpr std::string_view NAME = "demo::FocusNext";
};
}

namespace {

// Shared by the view, the handlers and the focus observer through a shared_ptr, so what a handler
// changes is there for the next render. Both focus handles must be set before the first render,
// which dereferences them unchecked.
struct Form {
    // Shown by the status field, which is made with an empty label and then given this one.
    std::string label { "Ready" };
    int rows { 2 };
    // Set once the window's view is made. The "Rename" handler dereferences it to ask for a new
    // render.
    std::optional<EntityId> view;
    std::optional<FocusHandle> name_focus;
    std::optional<FocusHandle> save_focus;
};

SharedString text(std::string const& value)
{
    return SharedString(value);
}

// Pass string literals only: id and label go through from_static, which is meant for text that
// lasts as long as the program. Text made at run time goes through text() instead.
Div field(char const* id, a11y::Role role, char const* label, float height = 24)
{
    return div().id(ElementId::name(SharedString::from_static(id))).role(role).a11y_label(SharedString::from_static(label)).size(Length::pixels(160), Length::pixels(height));
}

ElementBox render(std::shared_ptr<Form> const& form)
{
    auto list = div()
                    .id(ElementId::name(SharedString::from_static("list")))
                    .role(a11y::Role::List)
                    .a11y_label(SharedString::from_static("Sheets"));
    // Rows count from 0 but are announced from 1: row 0 is "Sheet 1", position 1 of 2. After one
    // "Rename" there is also "Sheet 3", position 3 of 3, and the set size of the older rows grows
    // with it. The index is the id, so those rows keep theirs, and "Sheet 2" stays selected.
    for (int row = 0; row < form->rows; ++row) {
        auto item = div()
                        .id(ElementId::integer(std::uint64_t(row)))
                        .role(a11y::Role::ListItem)
                        .a11y_label(text(fmt::format("Sheet {}", row + 1)))
                        .a11y_selected(row == 1)
                        .a11y_position_in_set(std::size_t(row + 1))
                        .a11y_size_of_set(std::size_t(form->rows))
                        .size(Length::pixels(160), Length::pixels(20));
        // child() is called on the moved list and its result assigned back, so the loop always
        // goes on with the list that holds the rows so far.
        list = std::move(list).child(std::move(item));
    }
    auto root = div()
                    .id(ElementId::name(SharedString::from_static("form")))
                    .key_context("Demo")
                    .flex()
                    .style([](StyleRefinement& s) {
                        s.flex_direction = FlexDirection::Column;
                        s.padding = Edges<Maybe<DefiniteLength>>::all(DefiniteLength::pixels(20));
                        s.gap = Size<Maybe<DefiniteLength>> { DefiniteLength::pixels(8), DefiniteLength::pixels(8) };
                    })
                    .size(Length::pixels(400), Length::pixels(500))
                    .child(field("save", a11y::Role::Button, "Save", 30)
                               .size(Length::pixels(100), Length::pixels(30))
                               .track_focus(*form->save_focus)
                               .on_click([](auto const&, Window&, App&) { say("clicked Save"); }))
                    .child(field("rename", a11y::Role::Button, "Rename").on_a11y_action(a11y::Action::Click, [form](auto const&, Window&, App& app) {
                        // Changes only the shared form. The tree still shows the old label and
                        // rows until the notify below has the view rendered again, so that call
                        // must stay, after the changes.
                        form->label = "Renamed";
                        ++form->rows;
                        say("clicked Rename");
                        app.notify(*form->view);
                    }))
                    .child(field("on", a11y::Role::CheckBox, "Wrap text").a11y_toggled(a11y::Toggled::On))
                    .child(field("mixed", a11y::Role::CheckBox, "Bold").a11y_toggled(a11y::Toggled::Mixed))
                    .child(std::move(list))
                    .child(field("font", a11y::Role::ComboBox, "Font").a11y_value(SharedString::from_static("Sans")).a11y_expanded(false))
                    .child(field("zoom", a11y::Role::Slider, "Zoom").a11y_numeric_value(100).a11y_min_numeric_value(10).a11y_max_numeric_value(400).a11y_numeric_value_step(10))
                    .child(field("name", a11y::Role::TextInput, "Name").a11y_value(SharedString::from_static("Ada")).track_focus(*form->name_focus))
                    .child(field("secret", a11y::Role::PasswordInput, "Password").a11y_value(SharedString::from_static("hunter2")))
                    .child(field("status", a11y::Role::Label, "").a11y_label(text(form->label)));
    // Listeners are found by the action's type id, which must be that of the action bound to Tab.
    // The root holds the listener, so it serves whichever field inside the form has the focus.
    root.interactivity().reactions().action_listeners.emplace_back(type_id<demo::FocusNext>(),
        std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>([](Action const&, DispatchPhase phase, Window& window, App& app) {
            // The listener is called in both phases. Without this check one Tab could move the
            // focus twice, from "Save" past "Name" and back.
            if (phase == DispatchPhase::Bubble)
                window.focus_next(app);
        }));
    return ElementBox::make(std::move(root));
}

}

int main()
{
    // Info and above from everywhere, debug from the window code only, since its debug lines name
    // the trees sent. They go to standard output, in one stream with the reports.
    auto filter = base::log::Filter::parse("info,ivra::window=debug");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(STDOUT_FILENO, filter), filter);
    auto form = std::make_shared<Form>();
    auto launch = [&](App& app) {
        // Made before the window opens, as rendering needs both handles. Being tab stops is what
        // lets focus_next reach them.
        form->name_focus = app.new_focus_handle().tab_stop(true);
        form->save_focus = app.new_focus_handle().tab_stop(true);
        // The context must match the root's key_context; otherwise Tab would not become the
        // action.
        app.keymap()->write()->add_bindings({ KeyBinding::make("tab", demo::FocusNext {}, "Demo") });
        WindowOptions options;
        options.titlebar = TitlebarOptions { SharedString("Ulvo A11y Demo"), std::nullopt, false };
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(400), px(500) } } };
        auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
            auto view = app.new_entity<TestView>([&](auto&) { return TestView { [form](Window&, Context<TestView>&) { return render(form); } }; });
            // Has to be recorded here, where the view is made, because the handlers see only the
            // form.
            form->view = view.entity_id();
            return view;
        });
        // Ends the program if no window could be opened. The return matters as well: the code
        // below uses the window's id, which exists only on success.
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().text().c_str());
            app.quit();
            return;
        }
        app.update_window(opened->id(), [form](Window& window, App&) {
            window
                .on_focus_change([form](FocusPathChange const& change, Window&, App&) {
                    // An empty path means nothing has the focus. It has to be handled first,
                    // because back() on an empty path is undefined.
                    if (change.current_focus_path.empty())
                        return true;
                    // The last entry is the focused element itself, so it can be compared with the
                    // two handles directly.
                    auto focused = change.current_focus_path.back();
                    if (focused == form->name_focus->id())
                        say("focused Name");
                    if (focused == form->save_focus->id())
                        say("focused Save");
                    return true;
                })
                .detach();
            // Waits for a frame, so whoever drives the program can take this line as the sign that
            // the window is there to be used.
            window.on_next_frame([](Window& window, App&) { say("ready " + x11_window_id(window)); });
        });
    };
    // Input lines are simply echoed, so "sync" is answered with "sync" and tells the driver that
    // its earlier lines have been dealt with.
    auto status = run_on_x11(launch, [](App&, std::string const& line) { say(line); });
    // Printed only after a normal end. With any other status the line is left out and the exit
    // code alone tells of the failure.
    if (status == 0)
        say("ended");
    return status;
}
