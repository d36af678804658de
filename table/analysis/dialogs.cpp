/*
 * Draws the chart dialog and the pivot dialog anew from the state held in the Book's dialog slot.
 * analysis_dialog picks the drawing function by the alternative the slot holds. Controls get
 * handlers bound to a weak Book entity, so a pick or a switch goes into the slot and shows when
 * the next frame reads it. The confirm buttons call apply_chart_dialog or apply_pivot_dialog. The
 * pivot's field list also keeps scroll and row height between frames, from which rows_in_view
 * works out the rows to build when the list is long.
 */
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "components/buttons/button.h"
#include "components/data_display/records.h"
#include "components/forms/input.h"
#include "components/forms/select.h"
#include "components/forms/switch.h"
#include "components/layout/scroll.h"
#include "components/overlays/dialog.h"
#include "components/primitives/focus.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"
#include "table/actions/parts.h"
#include "table/analysis/arguments.h"
#include "table/analysis/handlers.h"
#include "table/analysis/window.h"
#include "table/book.h"
#include "table/marks.h"
#include "ui/i18n/catalog.h"

// The chart and pivot dialogs, drawn from the slot every frame: every control writes its change
// back into the slot, and nothing reaches the engine before the confirm.
namespace ulvo_table::analysis {

namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ivra::elements::div::Div;
using ulvo_ivra_component::buttons::ButtonVariant;
using ulvo_ui::i18n::t;
namespace components = ulvo_ivra_component;
namespace dialog = ulvo_ivra_component::overlays::dialog;
namespace forms = ulvo_ivra_component::forms;

// from_static takes the text as static, so pass string literals here; ids put together at run time
// go through marked_at.
ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

Div row(float gap)
{
    return ivra::elements::div::div().style([gap](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(gap), ivra::DefiniteLength::rems(gap) };
    });
}

// `child` in a box the screen reader and the tests find by an id made at run time.
ivra::ElementBox marked_at(std::string id, std::size_t position, std::optional<ivra::SharedString> label, ivra::ElementBox child, std::optional<ivra::SharedString> value = std::nullopt)
{
    // Formatted first because id is moved away on the next line. For "table-pivot-role" at
    // position 3 the result is "table-pivot-role-3".
    auto author = ivra::SharedString(fmt::format("{}-{}", id, position));
    auto box = ivra::elements::div::div().id(ivra::ElementId::named_integer(ivra::SharedString(std::move(id)), position)).role(ivra::a11y::Role::Group).a11y_author_id(author).style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.flex_shrink = 0;
    });
    if (label)
        box = std::move(box).a11y_label(std::move(*label));
    if (value)
        box = std::move(box).a11y_value(std::move(*value));
    return ivra::ElementBox::make(std::move(box).child(std::move(child)));
}

// A text input of the dialog, named for the screen reader by its row's label once: the same input
// comes back on every frame.
ivra::ElementBox text_field(char const* id, ivra::Entity<slot::TextInput> const& input, ivra::SharedString const& label, Window& window, App& app)
{
    // Compares before writing, so the entity is updated only when the text differs, as on the
    // first frame or after a change of language.
    if (app.read(input).label_text().view() != label.view())
        app.update_entity(input, [&](slot::TextInput& shown, ivra::Context<slot::TextInput>&) { shown.label(label); });
    // Room for a range over another sheet without scrolling.
    auto sized = components::forms::input::Input(input).label(ivra::SharedString::from_static("$Sheet1.$A$1:$D$20"));
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(sized).render(window, app)));
}

// Cancel, and the confirm: both stops of the dialog's Tab order, the confirm disabled while the
// dialog cannot make anything.
dialog::Dialog with_footer(dialog::Dialog made, char const* go, ivra::SharedString label, bool disabled, std::function<void(Window&, App&)> pressed, Window& window, App& app)
{
    // Each handle's id is a child of its button's id, which keeps the two stops apart.
    auto stop = [&](char const* id) {
        return components::primitives::focus::element_focus_handle(ivra::ElementId::named_child(named(id), ivra::SharedString::from_static("focus")), true, window, app);
    };
    return dialog::Dialog(std::move(made)
                              .footer_item(actions::dialog_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, false, stop("office-dialog-cancel")))
                              .footer_item(actions::dialog_button(go, std::move(label), ButtonVariant::Primary, std::move(pressed), disabled, stop(go))));
}

// Needs shown.range and shown.titles to be set, since both are dereferenced untested;
// analysis_dialog checks them before calling.
ivra::ElementBox chart_dialog(slot::Chart const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    auto const& settings = shown.settings;
    // A chart of another type keeps offering "other" whatever is chosen meanwhile.
    auto offered = chart_kinds(shown.editing ? shown.editing->settings.kind : settings.kind);
    std::vector<forms::options::Choice> kinds;
    for (auto const& kind : offered)
        kinds.emplace_back(ivra::SharedString(kind), ulvo_office::chart::label(fmt::format("office.chart.{}", kind), app));
    auto kind_label = ulvo_office::chart::label("office.chart.kind", app);
    // The choices are complete by now, because the list is moved into the change handler here.
    // Handler and select thus work from the same keys in the same order.
    auto kind = forms::select::Select(named("table-chart-kind"), std::move(kinds))
                    .label(kind_label)
                    .selected(ivra::SharedString(std::string(chosen_kind(settings.kind))))
                    .on_change(slot::on_pick(weak, chart_kind_pick<Book>(std::move(offered))))
                    .render(window, app);
    auto legend_label = ulvo_office::chart::label("office.chart.legend", app);
    auto legend = forms::switch_::Switch(named("table-chart-legend"), settings.legend).accessible_label(legend_label).on_change(slot::on_switch(weak, chart_legend_set<Book>())).render(window, app);

    auto range_label = t(app, "table.chart.range");
    auto heading_label = ulvo_office::chart::label("office.chart.heading", app);
    auto list = components::data_display::records::DescriptionList()
                    .stacked(true)
                    .row(range_label, text_field("table-chart-range", *shown.range, range_label, window, app))
                    .row(kind_label, marks::marked("table-chart-kind", ivra::a11y::Role::Group, kind_label, std::move(kind)))
                    .row(legend_label, marks::marked("table-chart-legend", ivra::a11y::Role::Group, legend_label, ivra::into_element(std::move(legend)), ivra::SharedString::from_static(settings.legend ? "on" : "off")))
                    .row(heading_label, text_field("table-chart-title", shown.titles->heading, heading_label, window, app));
    // A pie only leaves these rows out. The two inputs stay in shown.titles, so their texts are
    // still there when another kind is chosen.
    if (shows_axis_titles(settings.kind)) {
        auto x_label = ulvo_office::chart::label("office.chart.x", app);
        auto y_label = ulvo_office::chart::label("office.chart.y", app);
        list = components::data_display::records::DescriptionList(std::move(list)
                                                                      .row(x_label, text_field("table-chart-x", shown.titles->x_title, x_label, window, app))
                                                                      .row(y_label, text_field("table-chart-y", shown.titles->y_title, y_label, window, app)));
    }
    bool editing = shown.editing.has_value();
    auto title = ulvo_office::chart::label(editing ? "office.chart.edit_title" : "office.chart.insert_title", app);
    // The lambda captures nothing from this frame; on a press it works on the Book as it is then,
    // including edits made after this drawing.
    auto go = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window&, ivra::Context<Book>& cx) { apply_chart_dialog(state, cx); }));
    auto made = dialog::Dialog(named("table-chart"), title, actions::dialog_closer(weak)).child(ivra::ElementBox::make(std::move(list).render(window, app)));
    // The false leaves the chart's confirm enabled whatever the fields contain, whereas the
    // pivot's depends on its layout.
    made = with_footer(std::move(made), "table-chart-go", ulvo_office::chart::label(editing ? "office.chart.apply" : "office.chart.go", app), false, std::move(go), window, app);
    return marks::marked("table-chart", ivra::a11y::Role::Group, title, std::move(made).render(window, app));
}

// One field's row: its name, its role, and for a value its summary.
ivra::ElementBox field_row(slot::PivotTable const& shown, std::size_t position, std::vector<forms::options::Choice> const& roles_offered, ivra::WeakEntity<Book> const& weak,
    Window& window, App& app)
{
    // position indexes the whole field list, not the rows built this frame, and must be below its
    // size. The element ids and handlers below use it too, so a row keeps its identity while the
    // list scrolls.
    auto const& field = shown.fields[position];
    auto name = ivra::SharedString(field);
    auto role = forms::select::Select(ivra::ElementId::named_integer(ivra::SharedString::from_static("table-pivot-role"), position), roles_offered)
                    .label(name)
                    .selected(ivra::SharedString(std::string(role_of(shown.layout, field))))
                    .on_change(slot::on_pick(weak, pivot_role_pick<Book>(position)))
                    .render(window, app);
    // A fixed width that may not shrink lines up the role selects of all rows, however long the
    // field names are.
    auto label = ivra::elements::div::div()
                     .style([](ivra::StyleRefinement& s) {
                         s.size.width = ivra::Length::rems(10);
                         s.flex_shrink = 0;
                     })
                     .child(ivra::elements::text::Text { name });
    auto line = row(0.5f)
                    .style([](ivra::StyleRefinement& s) { s.padding.bottom = ivra::DefiniteLength::rems(0.5f); })
                    .child(std::move(label))
                    .child(marked_at("table-pivot-role", position, name, std::move(role)));
    // summary_of gives nothing unless the field is a value, so the second select comes and goes
    // with the "data" role. A field newly given that role shows "sum", the function set_field_role
    // stores.
    if (auto function = summary_of(shown.layout, field)) {
        std::vector<forms::options::Choice> offered;
        for (auto const& each : summaries(*function))
            offered.emplace_back(ivra::SharedString(each), t(app, fmt::format("table.pivot.{}", each)));
        // The label names the field, so a screen reader can tell one row's summary select from
        // another's.
        auto summary_label = t(app, "table.pivot.function_of", { { "field", field } });
        auto summary = forms::select::Select(ivra::ElementId::named_integer(ivra::SharedString::from_static("table-pivot-function"), position), std::move(offered))
                           .label(summary_label)
                           .selected(ivra::SharedString(std::string(chosen_summary(*function))))
                           .on_change(slot::on_pick(weak, pivot_summary_pick<Book>(position)))
                           .render(window, app);
        line = Div(std::move(line).child(marked_at("table-pivot-function", position, summary_label, std::move(summary))));
    }
    return ivra::ElementBox::make(std::move(line));
}

// Past this many fields the dialog builds only the rows in view and a few on either side, with a
// spacer above and below for the rest: 200 fields, each with its selects, built every frame took
// some 18 ms a frame. Keyboard focus walks the rows that are built.
constexpr std::size_t WINDOWED = 60;
// Rows built beyond the view on each side. With row 25 at the top of the view, building starts at
// row 21.
constexpr std::size_t OVERSCAN = 4;

// What the field list keeps between frames: its scroll, the height a row last took, and which rows
// the last frame built.
struct FieldRows {
    ivra::elements::div::ScrollHandle scroll;
    // In pixels; 0 means that no row has been measured yet.
    float pitch = 0;
    // Tells the next frame that the first laid-out child is a spacer, whose height must not be
    // taken for a row's.
    bool top_spacer = false;
};

// The rows to build, from first up to but not including last, and the pixel heights that stand in
// for the rows before and after them.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    float above = 0;
    float below = 0;
};

// Works from the layout the scroll handle recorded earlier, so the result trails the screen by a
// frame. It first refreshes the row height from a row that was really laid out, then turns the
// scroll offset into a range of rows. The arithmetic assumes that rows share one height.
Span rows_in_view(ivra::Entity<FieldRows> const& rows, std::size_t count, Window& window, App& app)
{
    // Up to 60 fields the whole list is built and the kept state is not touched; windowing begins
    // at 61.
    if (count <= WINDOWED)
        return { 0, count, 0, 0 };
    float rem = window.rem_size().value;
    return app.update_entity(rows, [&](FieldRows& state, auto&) {
        auto laid = state.scroll.child_bounds();
        std::size_t skip = state.top_spacer ? 1 : 0;
        // Before any measurement a row is taken to be 2.5 rem high, which is 40 pixels at a rem of
        // 16.
        float estimate = state.pitch > 0 ? state.pitch : 2.5f * rem;
        // Nothing may be laid out yet, or the row may have no height; the earlier pitch is kept
        // then, so the divisions below never see a zero from here.
        if (laid.size() > skip && laid[skip].size.height.value > 0)
            state.pitch = laid[skip].size.height.value;
        // A first estimate corrected: once more with the rows where a full list puts them.
        if (std::abs(state.pitch - estimate) > 0.5f)
            window.request_animation_frame();
        float pitch = state.pitch > 0 ? state.pitch : estimate;
        float view = state.scroll.bounds().size.height.value;
        // Without a laid-out viewport, assume the 20 rem that pivot_dialog gives a long list.
        if (view <= 0)
            view = 20 * rem;
        // The offset goes negative as the list scrolls down. Clamping at 0 keeps a negative float
        // out of the unsigned conversion, and count - 1 keeps the row inside the list.
        auto at = std::min(count - 1, std::size_t(std::max(0.0f, -state.scroll.offset().y.value) / pitch));
        // With 200 fields, a pitch of 40, a view of 320 and an offset of -1000, at is 25. Rows 21
        // to 37 are built (last is 38), with 840 pixels above and 6480 below; with the 680 of the
        // built rows that makes 8000, the height of all 200.
        Span span;
        // Subtracts at most at itself, since the unsigned value would wrap: at row 2 the result is
        // 0.
        span.first = at - std::min(at, OVERSCAN);
        // The extra 1 covers a row cut off at the lower edge of the view.
        span.last = std::min(count, at + std::size_t(view / pitch) + 1 + OVERSCAN);
        span.above = float(span.first) * pitch;
        span.below = float(count - span.last) * pitch;
        // Must agree with the condition under which pivot_dialog adds the upper spacer, or the
        // next frame measures the wrong child.
        state.top_spacer = span.first > 0;
        return span;
    });
}

// Shrinking is off because a flex column could otherwise squeeze the spacer, and the scroll range
// would no longer match the full list.
Div spacer(float height)
{
    return ivra::elements::div::div().style([height](ivra::StyleRefinement& s) {
        s.size.height = ivra::Length::pixels(height);
        s.flex_shrink = 0;
    });
}

// Builds the role choices once for all rows, asks rows_in_view for the range, and then adds upper
// spacer, rows and lower spacer in that order. The order matters, because the next frame's
// measurement counts children from the top.
ivra::ElementBox pivot_dialog(slot::PivotTable const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    std::vector<forms::options::Choice> roles_offered;
    // The empty role has no word to form a key from, so it takes "table.pivot.unused" as its text
    // while its value stays "".
    for (auto role : roles())
        roles_offered.emplace_back(ivra::SharedString(std::string(role)), t(app, role.empty() ? std::string("table.pivot.unused") : fmt::format("table.pivot.{}", role)));
    // Keyed by the scroll area's id, so the same state comes back on later frames; a fresh
    // FieldRows each time would lose the scroll position and the measured height.
    auto rows = ivra::use_keyed_state<FieldRows>(window, ivra::ElementId::named_child(named("table-pivot-scroll"), ivra::SharedString::from_static("rows")), app, FieldRows {});
    auto span = rows_in_view(rows, shown.fields.size(), window, app);
    // The area gets the handle that rows_in_view reads, which is how this frame's layout reaches
    // the next frame's calculation.
    auto scroll = components::layout::scroll::ScrollArea(named("table-pivot-scroll")).vertical_only().handle(app.read(rows).scroll);
    if (span.first > 0)
        scroll = components::layout::scroll::ScrollArea(std::move(scroll).child(ivra::ElementBox::make(spacer(span.above))));
    for (std::size_t position = span.first; position < span.last; ++position)
        scroll = components::layout::scroll::ScrollArea(std::move(scroll).child(field_row(shown, position, roles_offered, weak, window, app)));
    if (span.last < shown.fields.size())
        scroll = components::layout::scroll::ScrollArea(std::move(scroll).child(ivra::ElementBox::make(spacer(span.below))));
    auto list = std::move(scroll)
                    .style([&](ivra::StyleRefinement& s) {
                        // A short list takes only the height of its rows and starts to scroll at
                        // 20 rem.
                        s.extras().max_size.height = ivra::Length::rems(20);
                        // A list built in part is as tall as it would be whole.
                        if (shown.fields.size() > WINDOWED)
                            s.size.height = ivra::Length::rems(20);
                    })
                    .render(window, app);
    auto title = t(app, "table.pivot.title");
    auto go = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window&, ivra::Context<Book>& cx) { apply_pivot_dialog(state, cx); }));
    auto made = dialog::Dialog(named("table-pivot"), title, actions::dialog_closer(weak))
                    .description(t(app, "table.pivot.source", { { "range", shown.source } }))
                    .child(marks::marked("table-pivot-scroll", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(list))));
    // Evaluated anew on each drawing: the confirm is disabled while no field is a value, and also
    // while a value keeps a function shown as "other".
    made = with_footer(std::move(made), "table-pivot-go", t(app, shown.editing ? "table.pivot.apply" : "table.pivot.go"), !can_make_pivot(shown.layout), std::move(go), window, app);
    return marks::marked("table-pivot", ivra::a11y::Role::Group, title, std::move(made).render(window, app));
}

}

// Gives nothing when the slot is empty, when it holds some other dialog, or when a chart still
// lacks its range or title inputs. The reference into the slot is used only for this drawing; the
// handlers get the weak entity instead.
std::optional<ivra::ElementBox> analysis_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    auto const& shown = *book.dialogs.dialog;
    if (auto const* chart = std::get_if<slot::Chart>(&shown); chart && chart->range && chart->titles)
        return chart_dialog(*chart, cx.weak_entity(), window, cx.app());
    if (auto const* pivot = std::get_if<slot::PivotTable>(&shown))
        return pivot_dialog(*pivot, cx.weak_entity(), window, cx.app());
    return std::nullopt;
}

}
