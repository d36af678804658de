/*
 * Builds the two text fields above the grid, keeps them on the cursor cell's text and turns their
 * events into commands for the host. Text comes in through `sync`, which leaves a field alone
 * while the user is in it, and goes out through `on_event`, which sends what was submitted. Both
 * paths share `shown`, which makes a repeated cursor cell cost nothing, and `editing`, which
 * guards typed text. Whatever ends editing has to clear `shown` before it syncs again.
 */
#include "table/bars.h"

#include <memory>
#include <utility>

#include "components/forms/input.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/div.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::bars {

namespace {

using ivra::DefiniteLength;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;

ivra::Entity<TextInput> field(std::string_view placeholder, ivra::Window& window, ivra::App& app)
{
    auto text = ulvo_ui::i18n::t(app, placeholder);
    return app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
        TextInput input(window, cx);
        input.placeholder(text);
        input.label(text);
        return input;
    });
}

void put(ivra::Entity<TextInput> const& input, std::string const& text, ivra::App& app)
{
    // Equal text causes no update: a move between two empty cells rewrites the name box and leaves
    // the formula field as it is.
    if (app.read(input).text() == text)
        return;
    app.update_entity(input, [&](TextInput& state, ivra::Context<TextInput>& cx) { state.set_value(text, cx); });
}

}

BarState BarState::make(ivra::Window& window, ivra::App& app, Events events)
{
    // `shown` starts empty, so the first `sync` has nothing to match and fills both fields.
    BarState bars { std::nullopt, field("table.name_box", window, app), field("table.formula", window, app), NOT_EDITING, {} };
    auto shared = std::make_shared<Events const>(std::move(events));
    for (auto [input, bar] : { std::pair { bars.name_box, Bar::NameBox }, std::pair { bars.formula, Bar::Formula } }) {
        // Each listener carries its own `bar`, since the event says what happened but not in which
        // field. The cast relies on the type id given here, which must name the payload's type.
        bars.subscriptions.push_back(app.subscribe_event(input.entity_id(), ivra::EventListener { ivra::type_id<TextInputEvent>(), [shared, bar](void const* payload, ivra::App& app) {
                                                                                                     (*shared)(bar, *static_cast<TextInputEvent const*>(payload), app);
                                                                                                     return true;
                                                                                                 } }));
    }
    return bars;
}

void BarState::sync(Shown const& cursor, ivra::App& app)
{
    // The tab is part of the comparison, so a switch between two tabs that both stand on A1 counts
    // as a change.
    if (shown == cursor)
        return;
    if (editing != std::uint8_t(Bar::NameBox))
        put(name_box, cursor.address, app);
    if (editing != std::uint8_t(Bar::Formula))
        put(formula, cursor.content, app);
    // Recorded even when a field was skipped above. A later `sync` for the same cell then returns
    // early, and a skipped field is refilled after a reset of `shown`.
    shown = cursor;
}

void BarState::stop_editing(Host const& host, ivra::App& app)
{
    editing = NOT_EDITING;
    // Without the reset `sync` would find the same cell and return, and the typed text would stay
    // in the field.
    shown.reset();
    if (auto cursor = host.cursor())
        sync(*cursor, app);
}

void BarState::on_event(Bar bar, TextInputEvent event, Host const& host, ivra::App& app)
{
    switch (event) {
    case TextInputEvent::Changed:
        return;
    case TextInputEvent::Submitted: {
        auto const& input = bar == Bar::Formula ? formula : name_box;
        std::string text = app.read(input).text();
        // B7 submitted in the name box goes out as "cell.goto" with B7; submitted in the formula
        // field it would be "cell.enter" with the same text.
        host.send(bar == Bar::Formula ? "cell.enter" : "cell.goto", { std::move(text) });
        host.focus_grid();
        return;
    }
    case TextInputEvent::Focused:
        editing = std::uint8_t(bar);
        return;
    case TextInputEvent::Blurred:
        // Focus going straight from one field to the other may tell the new field's focus first:
        // only the field that is left stops being edited, and only it gets the cursor cell back.
        if (editing == std::uint8_t(bar))
            editing = NOT_EDITING;
        // If the formula field reports its focus first, `editing` is already 1 when the name box's
        // Blurred comes. It stays 1, and the `sync` below refills the name box alone.
        shown.reset();
        if (auto cursor = host.cursor())
            sync(*cursor, app);
        return;
    }
}

ivra::ElementBox BarState::render(std::function<void(ivra::Window&, ivra::App&)> escape, ivra::Window& window, ivra::App& app) const
{
    auto const& theme = app.global<ulvo_ivra_component::theme::Theme>();
    auto row = div().id(ivra::ElementId::name(ivra::SharedString::from_static("table-bars"))).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.flex_shrink = 0;
        s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        s.padding.top = s.padding.bottom = DefiniteLength::rems(0.25f);
        s.padding.left = s.padding.right = DefiniteLength::rems(0.5f);
        s.extras().border_widths.bottom = ivra::AbsoluteLength::pixels(1);
        s.extras().border_color = theme.palette.border;
    });
    row = std::move(row).overflow_hidden().on_key_down([escape = std::move(escape)](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
        // One phase is picked so that a key press seen in several phases runs `escape` once.
        if (phase == ivra::DispatchPhase::Bubble && event.keystroke.key == "escape")
            escape(window, app);
    });
    auto name_id = ivra::SharedString::from_static("table-name-box");
    auto content_id = ivra::SharedString::from_static("table-formula");
    auto name = div().id(ivra::ElementId::name(name_id)).role(ivra::a11y::Role::Group).a11y_author_id(name_id).style([](StyleRefinement& s) {
        s.size.width = Length::rems(8);
        s.flex_shrink = 0;
    });
    auto content = div().id(ivra::ElementId::name(content_id)).role(ivra::a11y::Role::Group).a11y_author_id(content_id).style([](StyleRefinement& s) {
        s.flex_grow = 1;
        s.flex_shrink = 1;
        // A flex item does not by default shrink below its content's width. The zero minimum lets
        // a long formula give way to the row's width.
        s.min_size.width = Length::pixels(0);
    });
    return ivra::ElementBox::make(std::move(row)
                                      .child(ivra::ElementBox::make(std::move(name).child(ivra::ElementBox::make(ulvo_ivra_component::forms::input::Input(name_box).size(0).render(window, app)))))
                                      .child(ivra::ElementBox::make(std::move(content).child(ivra::ElementBox::make(ulvo_ivra_component::forms::input::Input(formula).size(0).render(window, app))))));
}

}
