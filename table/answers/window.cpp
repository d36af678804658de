/*
 * Carries out on the book's window what the answers have decided. `apply` visits one outcome and
 * logs it, shows a notice, opens a dialog, runs a command, starts a further query, or replaces the
 * choice list or menu. Some dialog kinds are handed to the data, analysis or rules code; the
 * others go through `show`, which converts them with `into_slot` and supplies their text inputs.
 * `window_state` runs the other way: `ask` reads it just before a decision, so a menu or choice
 * list stored by one outcome is visible to the next.
 */
#include "table/answers/window.h"

#include "base/log.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"
#include "office/lib/notices.h"
#include "office/lok/commands.h"
#include "table/analysis/arguments.h"
#include "table/analysis/window.h"
#include "table/data/window.h"
#include "table/page/setup.h"
#include "table/page/window.h"
#include "table/rules/window.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::answers {

namespace {

using book::Book;

void show(Book& book, dialogs::Dialog dialog, ivra::Window& window, ivra::Context<Book>& cx)
{
    auto make = [&](std::string_view text, bool masked, std::string_view placeholder) -> std::optional<ivra::Entity<slot::TextInput>> {
        // `placeholder` is a catalog key, not display text. Its translation serves as both
        // placeholder and label; with an empty key the input gets neither.
        auto shown = placeholder.empty() ? ivra::SharedString {} : ulvo_ui::i18n::t(cx.app(), placeholder);
        return cx->new_entity<slot::TextInput>([&](ivra::Context<slot::TextInput>& c) {
            slot::TextInput input(window, c);
            if (masked)
                input.masked(true);
            if (!placeholder.empty()) {
                input.placeholder(shown);
                input.label(shown);
            }
            if (!text.empty())
                input.set_value(std::string(text), c);
            return input;
        });
    };
    // `make` holds references to this call's window and context, so `into_slot` may use it only
    // while it runs and must not store it in the slot.
    book.show_dialog(into_slot(std::move(dialog), make), cx);
    cx.notify();
}

// A chart's dialog: its range input first, then its title and the two axis titles.
slot::Chart chart_slot(std::uint64_t tab, std::optional<ulvo_lok::sheet::analysis::ChartInfo> editing, std::string const& range, ulvo_office::chart::ChartSettings settings,
    InputMaker const& make)
{
    // `settings` is moved into `made` first, so the titles below must be read from
    // `made.settings`; the parameter is already emptied.
    slot::Chart made { .settings = std::move(settings), .tab = tab, .editing = std::move(editing) };
    made.range = make(range, false, "table.chart.range");
    auto heading = make(made.settings.heading, false, "office.chart.heading");
    auto x_title = make(made.settings.x_title, false, "office.chart.x");
    auto y_title = make(made.settings.y_title, false, "office.chart.y");
    // The titles are set together or not at all: if one input could not be made, `titles` keeps
    // its default, while the range input is kept either way.
    if (heading && x_title && y_title)
        made.titles = ulvo_office::chart::TextFields { std::move(*heading), std::move(*x_title), std::move(*y_title) };
    return made;
}

void show_notice(Book& book, Notice const& notice, ivra::App& app)
{
    // An engine error has its own display, which takes only the argument; the notice's tone and
    // placeholder play no part in it.
    if (notice.key == "office.error.engine") {
        ulvo_office::show_engine_error(book.office, notice.argument, app);
        return;
    }
    ulvo_ui::i18n::Args args;
    // The argument is passed on only under a named placeholder; without one the text is looked up
    // with no arguments.
    if (!notice.placeholder.empty())
        args.emplace_back(notice.placeholder, notice.argument);
    ulvo_office::show_notice(book.office, ulvo_office::t(app, notice.key, args), notice.tone, app);
}

}

WindowState window_state(Book const& book)
{
    // Without a choice list or a menu, the matching serial keeps the default that `WindowState`
    // gives it.
    WindowState state { .active = book.office.active };
    if (book.choices)
        state.choice_serial = book.choices->generation;
    if (book.answered.menu)
        state.menu_serial = book.answered.menu->serial;
    return state;
}

slot::TableDialog into_slot(dialogs::Dialog dialog, InputMaker const& make)
{
    // The dialog is visited as an rvalue, so each branch may move fields out of `value`. A field
    // that is needed twice has to be read or copied before its move.
    return std::visit(
        [&](auto&& value) -> slot::TableDialog {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, dialogs::DeleteSheet>) {
                return slot::DeleteSheet { .tab = value.tab,
                    .doc = value.stamp,
                    .index = static_cast<std::size_t>(value.index),
                    .name = std::move(value.name),
                    .formulas_elsewhere = static_cast<std::size_t>(value.references.formulas),
                    .first_referring_sheet = std::move(value.references.first),
                    .named_ranges = static_cast<std::size_t>(value.references.names),
                    .indirect = static_cast<std::size_t>(value.references.dynamic) };
            } else if constexpr (std::is_same_v<T, dialogs::DefineName>) {
                return slot::DefineName { .scope = std::move(value.scope), .tab = value.tab, .name = make("", false, ""), .refers_to = make(value.reference, false, "") };
            } else if constexpr (std::is_same_v<T, dialogs::Names>) {
                return slot::ManageNames { .tab = value.tab, .names = std::move(value.names), .chosen = value.chosen, .refers_to = make(value.formula, false, "") };
            } else if constexpr (std::is_same_v<T, dialogs::Protect>) {
                // Both password inputs are masked and start empty, whatever protection the sheet
                // already has.
                return slot::ProtectSheet { .allowed = std::move(value.allow),
                    .tab = value.tab,
                    .protection = std::move(value.protection),
                    .password = make("", true, value.password_placeholder),
                    .confirm = make("", true, value.confirm_placeholder) };
            } else if constexpr (std::is_same_v<T, dialogs::TextToColumns>) {
                return slot::TextToColumns { .tab = value.tab, .area = std::move(value.area), .separators = std::move(value.separators), .other = make("", false, "") };
            } else if constexpr (std::is_same_v<T, dialogs::Data>) {
                // `make` is not passed on here, so the data slot is built without inputs from this
                // window.
                return ulvo_table::data::data_slot(std::move(value));
            } else if constexpr (std::is_same_v<T, dialogs::Analysis>) {
                // One analysis dialog becomes one of two slots: `MakeChart` gives a new chart with
                // default settings and the area as its range, and any other kind gives a pivot
                // table over that area. Neither is marked as editing an existing object.
                if (value.kind == ulvo_office::ChartOrPivot::Kind::MakeChart)
                    return chart_slot(value.tab, std::nullopt, value.area.reading.data, ulvo_office::chart::default_settings(), make);
                return slot::PivotTable { .tab = value.tab, .source = std::move(value.area.reading.data), .fields = std::move(value.area.reading.top) };
            } else if constexpr (std::is_same_v<T, dialogs::Pivot>) {
                auto& pivot = value.pivot;
                // The layout is filled by position, so the order rows, columns, pages, data must
                // match the order of its members.
                return slot::PivotTable { .layout = { std::move(pivot.rows), std::move(pivot.columns), std::move(pivot.pages), std::move(pivot.data) },
                    .tab = value.tab,
                    .source = std::move(pivot.source),
                    .fields = std::move(pivot.fields),
                    .editing = true };
            } else if constexpr (std::is_same_v<T, dialogs::Chart>) {
                auto settings = analysis::dialog_settings(value.chart.settings);
                // The range is copied because `chart_slot` takes it by reference while
                // `value.chart` is moved into another argument of the same call; a reference into
                // the chart could then name an emptied string.
                auto range = value.chart.range;
                return chart_slot(value.tab, std::move(value.chart), range, settings, make);
            } else if constexpr (std::is_same_v<T, dialogs::PageSetup>) {
                // The texts are worked out while the layout is still whole. The initialisers below
                // run in written order, so `landscape` and `scale` are also read before `layout`
                // is moved.
                auto fields = page::page_fields(value.layout);
                return slot::PageSetup { .landscape = value.layout.landscape,
                    .scale = page::dialog_scale(value.layout.scale),
                    .tab = value.tab,
                    .layout = std::move(value.layout),
                    .area = make(fields.area, false, "table.page.area_hint"),
                    .rows = make(fields.rows, false, "table.page.rows_hint"),
                    .columns = make(fields.columns, false, "table.page.columns_hint") };
            } else if constexpr (std::is_same_v<T, dialogs::Merge>) {
                return slot::MergeCells { .tab = value.tab };
            } else if constexpr (std::is_same_v<T, dialogs::Conditionals>) {
                return slot::ConditionalList { .chosen = value.chosen, .tab = value.tab, .formats = std::move(value.formats), .stamp = value.stamp };
            } else if constexpr (std::is_same_v<T, dialogs::Validation>) {
                auto made = rules::validation_slot(value.tab, std::move(value.rule));
                auto texts = rules::validation_texts(made.read);
                // Inputs and texts are paired by index, so `validation_texts` must return at least
                // as many texts as the slot has inputs.
                for (std::size_t at = 0; at < made.inputs.size(); ++at)
                    made.inputs[at] = make(texts[at], false, "");
                return made;
            } else {
                // A dialog kind added to the variant without its own branch stops the build here
                // instead of being taken for a column filter.
                static_assert(std::is_same_v<T, dialogs::ColumnFilter>);
                return slot::ColumnFilter { .tab = value.tab, .column = value.column, .row = value.row, .values = std::move(value.values), .chosen = std::move(value.ticked) };
            }
        },
        std::move(dialog));
}

void show_page_setup(Book& book, dialogs::PageSetup setup, ivra::Window& window, ivra::Context<Book>& cx)
{
    show(book, std::move(setup), window, cx);
}

void show_validation_dialog(Book& book, dialogs::Validation rule, ivra::Window& window, ivra::Context<Book>& cx)
{
    // Only the tab and the rule are passed on; the rules code opens this dialog itself, without
    // going through `show`.
    rules::show_validation_dialog(book, rule.tab, std::move(rule.rule), window, cx);
}

// Converts the dialog directly, without the routing in `apply`: a data or analysis dialog given
// here does not reach its own open function.
void show_dialog(Book& book, dialogs::Dialog dialog, ivra::Window& window, ivra::Context<Book>& cx)
{
    show(book, std::move(dialog), window, cx);
}

void apply(Book& book, Outcome outcome, ivra::Window& window, ivra::Context<Book>& cx)
{
    // Exactly one branch runs for an outcome. A kind without a branch compiles and does nothing.
    std::visit(
        [&](auto&& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Logged>) {
                LOG_INFO(value.target, "{}", value.line);
            } else if constexpr (std::is_same_v<T, Notice>) {
                show_notice(book, value, cx.app());
            } else if constexpr (std::is_same_v<T, dialogs::Dialog>) {
                // The notice comes in addition to the dialog: a define-name dialog still reaches
                // the final `show` below.
                if (auto const* define = std::get_if<dialogs::DefineName>(&value); define && define->unresolved)
                    show_notice(book, Notice { Tone::Info, "table.names.unresolved" }, cx.app());
                if (auto* setup = std::get_if<dialogs::PageSetup>(&value))
                    show_page_setup(book, std::move(*setup), window, cx);
                else if (auto* rule = std::get_if<dialogs::Validation>(&value))
                    show_validation_dialog(book, std::move(*rule), window, cx);
                else if (auto* data = std::get_if<dialogs::Data>(&value))
                    ulvo_table::data::open_data_dialog(book, std::move(*data), cx);
                else if (auto* analysis = std::get_if<dialogs::Analysis>(&value))
                    ulvo_table::analysis::open_analysis_dialog(book, std::move(*analysis), window, cx);
                else if (auto* chart = std::get_if<dialogs::Chart>(&value))
                    ulvo_table::analysis::open_chart_dialog(book, std::move(*chart), window, cx);
                else
                    show(book, std::move(value), window, cx);
            } else if constexpr (std::is_same_v<T, Command>) {
                // The dialog is closed before the command is started, and a redraw is requested
                // only if it was closed.
                if (value.closes_dialog) {
                    book.dialogs.close();
                    cx.notify();
                }
                ulvo_office::lok::run_command_in(book.office, value.tab, value.id, std::move(value.arguments), cx.app());
            } else if constexpr (std::is_same_v<T, AreaQuery>) {
                // `kind` is copied because the answer arrives after this call has ended and
                // `value` is gone. What `analysis_range` returns is a new outcome, which `ask`
                // feeds back into `apply`.
                auto kind = value.kind;
                ask(
                    book, value.tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_data_area(engine, doc, true); },
                    [kind](std::uint64_t tab, auto answer, WindowState const& state) { return analysis_range(tab, kind, std::move(answer), state); }, false);
            } else if constexpr (std::is_same_v<T, ChoiceList>) {
                auto const* tab = book.office.find(value.tab);
                // The tab may no longer be found by the time its answer arrives. The list is then
                // dropped and an older one stays as it was.
                if (!tab)
                    return;
                // The answer gives its position in engine points. It is converted once, through
                // the tab's view, and the window point of this moment is stored.
                auto at = cx.app().read(tab->view).engine_point_to_window({ value.x, value.y });
                book.choices = grid::CellChoices { std::move(value.values), value.tab, value.serial, at.x.value, at.y.value };
                cx.notify();
            } else if constexpr (std::is_same_v<T, Menu>) {
                book.answered.menu = std::move(value);
                // The highlight belonged to the previous menu; left in place, it would carry over
                // to the new one.
                book.answered.highlighted.reset();
                cx.notify();
            }
        },
        std::move(outcome));
}

}
