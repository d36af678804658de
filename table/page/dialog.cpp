/*
 * Draws the page-setup dialog from the state in the book's dialog slot and wires its controls back
 * to that state. page_dialog checks that the slot holds page setup with its three text inputs,
 * then page_setup_dialog builds the whole element tree afresh from it. The segmented controls and
 * number inputs reach the book through a weak handle and the slot's change handlers, so a pick
 * alters the state first and shows when the dialog is next drawn. Apply alone leads on to
 * apply_page_setup.
 */
#include "table/page/dialog.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "components/buttons/segmented.h"
#include "components/data_display/records.h"
#include "components/forms/input.h"
#include "components/forms/number.h"
#include "components/overlays/dialog.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "table/actions/parts.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/page/window.h"
#include "table/slot/rows.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::page {

namespace {

using book::Book;
using ivra::App;
using ivra::DefiniteLength;
using ivra::StyleRefinement;
using ivra::Window;
using ivra::elements::div::div;
using ulvo_ui::i18n::t;
using Scale = slot::PageSetup::Scale;
namespace components = ulvo_ivra_component;

ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// The scale modes by their keys, in the order the dialog offers them.
constexpr std::string_view MODES[] { "percent", "fit", "pages" };

// The variant's index picks the key directly, so MODES must follow the order of the alternatives
// of Scale: FitTo at index 1 gives "fit". A new alternative needs a key of its own there, or the
// index runs past the end of the array.
std::string_view mode_key(Scale const& scale)
{
    return MODES[scale.index()];
}

// A text input of the dialog in its field, named for the screen reader by its row's label once:
// the same input comes back on every frame.
ivra::ElementBox text_field(char const* id, ivra::Entity<slot::TextInput> const& input, ivra::SharedString const& label, Window& window, App& app)
{
    // Writing the label only when it differs spares the entity an update on each draw, while a
    // label that has changed still gets through.
    if (app.read(input).label_text().view() != label.view())
        app.update_entity(input, [&](slot::TextInput& shown, ivra::Context<slot::TextInput>&) { shown.label(label); });
    // Room for a print area of a few ranges without scrolling.
    auto sized = components::forms::input::Input(input).label(ivra::SharedString::from_static("$A$1:$D$20,$F$1:$G$5"));
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(sized).render(window, app)));
}

// Draws inputs just for the alternative the scale holds now, so a change of mode swaps the inputs
// as well: two numbers for FitTo, one for Pages or Percent.
ivra::ElementBox scale_values(slot::PageSetup const& shown, ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    using dialogs::page_number_input;
    if (auto const* fit = std::get_if<slot::PageSetup::FitTo>(&shown.scale)) {
        auto row = div().style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.align_items = ivra::AlignItems::Center;
            s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        });
        // Each side may go down to 0, since a fit of 2 wide by 0 tall is a valid scale. A range
        // sees one number at a time and so cannot rule out 0 by 0; apply_page_fields refuses that
        // pair.
        return ivra::ElementBox::make(ivra::elements::div::Div(std::move(row)
                                                                   .child(page_number_input("table-page-wide", "table.page.wide", weak, fit->wide, 0, 1000, slot::page_wide, window, app))
                                                                   .child(ivra::elements::text::Text { ivra::SharedString::from_static("\u00D7") })
                                                                   .child(page_number_input("table-page-tall", "table.page.tall", weak, fit->tall, 0, 1000, slot::page_tall, window, app))));
    }
    // A count of pages starts at 1, unlike the two sides of a fit: a typed 0 ends as 1.
    if (auto const* pages = std::get_if<slot::PageSetup::Pages>(&shown.scale))
        return page_number_input("table-page-count", "table.page.pages", weak, pages->total, 1, 1000, slot::page_count, window, app);
    // Percent is what remains after the two branches above. With a further alternative in Scale
    // and no branch for it, std::get would throw here. The range turns a typed 5 into 10 and 401
    // into 400.
    return page_number_input("table-page-percent", "table.page.percent", weak, std::get<slot::PageSetup::Percent>(shown.scale).percent, 10, 400, slot::page_percent, window, app);
}

ivra::ElementBox page_setup_dialog(slot::PageSetup const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    using components::buttons::segmented::SegmentedControl;
    // The selected key has to be spelled exactly like the key of one of the segments below, or no
    // segment matches the state.
    auto orientation = SegmentedControl(named("table-page-orientation"), ivra::SharedString::from_static(shown.landscape ? "landscape" : "portrait"))
                           .segment(ivra::SharedString::from_static("portrait"), t(app, "table.page.portrait").view())
                           .segment(ivra::SharedString::from_static("landscape"), t(app, "table.page.landscape").view())
                           .on_change(slot::on_pick(weak, slot::page_orientation_pick<Book>()));
    // Turns a mode's key into its label, "fit" through "table.page.fit", so the catalog needs an
    // entry for each key in MODES. The scale's last row uses it too, which keeps that row's
    // heading equal to the chosen segment's text.
    auto mode_label = [&](std::string_view key) { return t(app, fmt::format("table.page.{}", key)); };
    auto mode = SegmentedControl(named("table-page-scale"), ivra::SharedString(std::string(mode_key(shown.scale))))
                    .segment(ivra::SharedString(std::string(MODES[0])), mode_label(MODES[0]).view())
                    .segment(ivra::SharedString(std::string(MODES[1])), mode_label(MODES[1]).view())
                    .segment(ivra::SharedString(std::string(MODES[2])), mode_label(MODES[2]).view())
                    .on_change(slot::on_pick(weak, slot::page_scale_pick<Book>()));

    // These labels are kept in locals because each serves twice, as the heading of a row and as
    // the accessible name of the control in it.
    auto area = t(app, "table.page.area");
    auto rows = t(app, "table.page.rows");
    auto columns = t(app, "table.page.columns");
    auto orientation_label = t(app, "table.page.orientation");
    auto scale_label = t(app, "table.page.scale");
    // Each label above its control: the scale's three modes need the dialog's whole width.
    auto list = components::data_display::records::DescriptionList()
                    .stacked(true)
                    .row(area, text_field("table-page-area", *shown.area, area, window, app))
                    .row(rows, text_field("table-page-rows", *shown.rows, rows, window, app))
                    .row(columns, text_field("table-page-columns", *shown.columns, columns, window, app))
                    .row(orientation_label, marks::marked("table-page-orientation", ivra::a11y::Role::Group, orientation_label, ivra::into_element(std::move(orientation).render(window, app))))
                    .row(scale_label, marks::marked("table-page-scale", ivra::a11y::Role::Group, scale_label, ivra::into_element(std::move(mode).render(window, app))))
                    .row(mode_label(mode_key(shown.scale)), scale_values(shown, weak, window, app))
                    .render(window, app);

    using components::buttons::ButtonVariant;
    auto title = t(app, "table.page.title");
    // The lambda captures nothing and is given the book at the press, so Apply works on the state
    // as it is then, not on the `shown` this frame was drawn from.
    auto apply = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window& shown_window, ivra::Context<Book>& cx) { apply_page_setup(state, shown_window, cx); }));
    auto dialog = components::overlays::dialog::Dialog(named("table-page"), title, actions::dialog_closer(weak));
    // The sheets are named only when the settings reach more than one: Sheet1 and Sheet2 are
    // joined to "Sheet1, Sheet2" for the description, and a single sheet gets none.
    if (shown.layout.sheets.size() > 1)
        dialog = components::overlays::dialog::Dialog(std::move(dialog).description(t(app, "table.page.shared", { { "sheets", fmt::format("{}", fmt::join(shown.layout.sheets, ", ")) } })));
    // Cancel is given an empty handler where Apply gets its own; pressing it still closes the
    // dialog, with no command sent.
    auto drawn = std::move(dialog)
                     .child(ivra::ElementBox::make(std::move(list)))
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::stop_button("table-page-go", t(app, "table.page.apply"), ButtonVariant::Primary, std::move(apply), window, app))
                     .render(window, app);
    return marks::marked("table-page", ivra::a11y::Role::Group, title, std::move(drawn));
}

}

namespace dialogs {

// `value` is the number as this frame found it, and `set` decides which number of the scale a
// change goes to, so the wide and tall inputs share this code and differ in their `set`, id and
// label.
ivra::ElementBox page_number_input(char const* id, char const* label_key, ivra::WeakEntity<Book> weak, std::uint16_t value, std::uint16_t min, std::uint16_t max, slot::PageNumber set, Window& window,
    App& app)
{
    auto input = components::forms::number::NumberInput(named(id), value)
                     .accessible_label(t(app, label_key))
                     .range(min, max)
                     .step(1)
                     .on_change(slot::on_number<std::uint16_t, Book>(std::move(weak), slot::page_number_set<Book>(set)));
    // The mark has no label because the input inside already carries the accessible one. It gives
    // the number as text instead, so a scale of 75 percent reads "75".
    return marks::marked(id, ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(input).render(window, app)), ivra::SharedString(fmt::format("{}", value)));
}

}

std::optional<ivra::ElementBox> page_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    auto const* shown = std::get_if<slot::PageSetup>(&*book.dialogs.dialog);
    // page_setup_dialog dereferences the three inputs without a check, so a slot that lacks one of
    // them is turned away here and draws nothing.
    if (!shown || !shown->area || !shown->rows || !shown->columns)
        return std::nullopt;
    // `shown` points into the book's own slot, so the dialog held there must not be replaced or
    // closed while it is being drawn.
    return page_setup_dialog(*shown, cx.weak_entity(), window, cx.app());
}

}
