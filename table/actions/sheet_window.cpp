/*
 * Carries out the sheet commands and draws the sheet strip, the sheet menus and the dialogs for
 * rename, show and delete. Commands come in through listeners on the window's root and through the
 * strip's add button. The ones that act at once, and rename before its dialog, pass through
 * `on_served_sheet`, which waits for queued input, reads the sheet list again and hands on the
 * shown sheet with that list's stamp, at which the engine command is then sent. The three dialogs
 * share the book's one dialog slot with the window's others, and `sheet_dialog` draws from it.
 * Sheet places count from zero in this code, but some commands send them with an offset.
 */
#include "table/actions/sheet_window.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "components/buttons/icon_button.h"
#include "components/forms/select.h"
#include "components/menus/model.h"
#include "components/navigation/tabs.h"
#include "components/overlays/dialog.h"
#include "components/overlays/dialogs.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon_kind.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "office/lok/commands.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/actions/sheets.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/grid/aids.h"
#include "table/marks.h"
#include "table/slot/rows.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::sheets {

namespace {

using ivra::App;
using ivra::SharedString;
using ivra::Window;
using ulvo_ivra_component::buttons::ButtonVariant;
using ulvo_ivra_component::feedback::Tone;
using ulvo_ui::i18n::t;
namespace dialog = ulvo_ivra_component::overlays::dialog;

constexpr char const* TARGET = "ulvo_table::sheets";

ivra::ElementId named(char const* name) { return ivra::ElementId::name(SharedString::from_static(name)); }

// Formats without locale grouping, so 1234 gives "1234"; `tab_index` relies on this when it reads
// a tab's key back.
std::string decimal(std::size_t n) { return fmt::format("{}", n); }

// The sheet strip's tabs for a sheet list: the visible sheets, each keyed by its place.
struct SheetLabels {
    // The list the labels were made from; `sheet_row` compares it with the tab's current list to
    // tell when the labels are stale.
    std::vector<ulvo_lok::sheet::PartInfo> parts;
    // Shared with the strip of each frame, which draws it without a copy.
    std::shared_ptr<std::vector<ulvo_ivra_component::forms::options::Choice> const> tabs;
    // Has an entry for hidden sheets too, so `key` takes a place in the full sheet list and not a
    // position in the strip.
    std::vector<SharedString> keys;

    // A hidden sheet gets a key but no tab. With three sheets and the middle one hidden, the keys
    // are "0", "1" and "2" and the strip holds "0" and "2", so a click on the second tab still
    // means place 2.
    static SheetLabels of(std::vector<ulvo_lok::sheet::PartInfo> const& parts)
    {
        SheetLabels labels { parts, {}, {} };
        std::vector<ulvo_ivra_component::forms::options::Choice> tabs;
        for (std::size_t n = 0; n < parts.size(); ++n) {
            labels.keys.emplace_back(decimal(n));
            if (parts[n].visible)
                tabs.emplace_back(labels.keys.back(), SharedString(parts[n].name));
        }
        labels.tabs = std::make_shared<std::vector<ulvo_ivra_component::forms::options::Choice> const>(std::move(tabs));
        return labels;
    }
    // `at` throws for a place past the end, so the labels must match the list before the current
    // place is looked up.
    SharedString const& key(std::size_t index) const { return keys.at(index); }
};

void warn(Book& book, char const* key, App& app)
{
    ulvo_office::show_notice(book.office, t(app, key), Tone::Warning, app);
}

// The shown tab and its active sheet; without either the command says there is no document.
struct Gated {
    // An id and not a pointer, since the rename dialog's slot keeps it while the tab may go away.
    std::uint64_t tab;
    ActiveSheet sheet;
};

// Callers return without a notice of their own when this is empty, so each refusal has to be
// reported before it comes back.
std::optional<Gated> gate(Book& book, App& app)
{
    auto* tab = ulvo_office::gated_tab(book.office, app);
    if (!tab)
        return std::nullopt;
    auto active = active_sheet(*tab);
    if (!active) {
        warn(book, "command.blocked.no_document", app);
        return std::nullopt;
    }
    return Gated { tab->id, std::move(*active) };
}

// At the stamp the sheet list was read at: a list changed since refuses it.
void run_at(Book& book, Gated const& gated, std::string_view id, std::vector<std::string> texts, App& app)
{
    ulvo_office::lok::run_command_on(book.office, gated.tab, gated.sheet.stamp, id, std::move(texts), app);
}

// Runs `then` with the shown sheet as the engine lists it once the input queued before was served,
// a sheet switch among it. The list the tab keeps is read again only once its screen has settled:
// right after an edit its stamp is older than the edit, and a command sent at it would be refused
// though nothing changed but what the user did.
template<typename Then>
void on_served_sheet(Book& book, ivra::Context<Book>& cx, Then then)
{
    auto* tab = ulvo_office::gated_tab(book.office, cx.app());
    if (!tab)
        return;
    auto id = tab->id;
    // With input still queued, this parks a call of the same function and ends the pass. The later
    // pass looks up the shown tab afresh, since it may be another by then. `then` is captured by
    // copy, so it outlives this call.
    if (ulvo_office::park_behind_input(book, id, cx, [then](Book& state, Window&, ivra::Context<Book>& c) { on_served_sheet(state, c, then); }))
        return;
    // Must come after the parking: taken earlier, the sheet expected would be the one shown before
    // a queued sheet switch was served.
    auto gated = gate(book, cx.app());
    if (!gated)
        return;
    // The sheet expected moves into the callback, to be compared there with what the engine lists.
    ulvo_office::start_query(book, id, cx, ulvo_office::query_sheet_list,
        [asked = std::move(gated->sheet), then](Book& state, std::uint64_t shown, base::Result<ulvo_office::SheetList> listed, Window& window, ivra::Context<Book>& c) {
            // The answer comes in a later update; if its tab is no longer the shown one, it is
            // dropped without a notice.
            if (!ulvo_office::still_shown(state.office, shown))
                return;
            if (!listed) {
                ulvo_office::show_engine_error(state.office, listed.error(), c.app());
                return;
            }
            auto& parts = listed->parts.parts;
            // Place and name must both still match. If "Costs" was at place 1 and the fresh list
            // has "Sales" there, a command for place 1 would hit the wrong sheet. The range test
            // comes first because the name is read at that place.
            if (asked.index >= parts.size() || parts[asked.index].name != asked.name) {
                LOG_INFO(TARGET, "table: sheet {} of tab {} moved before its command", asked.index, shown);
                warn(state, "office.error.changed", c.app());
                return;
            }
            // The sheets and the stamp are the fresh ones, so the command is checked against the
            // list just read and not the older one the tab keeps. `parts` refers into `listed` and
            // is moved from here, so nothing may read it afterwards.
            then(state, Gated { shown, ActiveSheet { asked.name, asked.index, std::move(parts), listed->stamp } }, window, c);
        });
}

// A sheet tab's id: its 0-based place in the sheet list.
std::size_t tab_index(SharedString const& key)
{
    auto text = key.view();
    // `std::from_chars` accepts no plus sign, so one is taken off first: "+3" reads as 3.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::size_t index = 0;
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The end is compared as well, because `std::from_chars` stops at the first character that is
    // no digit and still reports success: "3a" would pass as 3. The keys come from
    // `SheetLabels::of`, so any other text is a programming error and not bad input.
    if (text.empty() || failed != std::errc() || end != text.data() + text.size())
        base::fatal("sheet tabs are indexes");
    return index;
}

template<typename F>
void on_book(ivra::WeakEntity<Book> const& weak, App& app, F body)
{
    // Callers hand in bodies that capture their locals by reference, so the body has to run within
    // this call and must not be stored. Once the book is gone it isn't run at all.
    if (auto alive = weak.upgrade())
        app.update_entity(*alive, [&](Book& state, ivra::Context<Book>& cx) { body(state, cx); });
}

// One line of the sheet menus. `make` is `actions::menu_item` instantiated for the row's action,
// which lets actions of different types sit in one table as plain function pointers.
struct Row {
    char const* key;
    ivra::MenuItem (*make)(char const*, App&);
    // The tab menu leaves protection to the menu bar.
    bool on_tab = true;
};

// Both sheet menus, in order; a null key is a separator.
std::vector<Row> const& rows()
{
    using namespace table;
    // Built on the first call and kept. It holds catalog keys and no translated text, so the
    // labels are looked up anew whenever a menu is built.
    static std::vector<Row> const made {
        { "table.sheet.insert", actions::menu_item<InsertSheet> },
        { "table.sheet.rename", actions::menu_item<RenameSheet> },
        { "table.sheet.duplicate", actions::menu_item<DuplicateSheet> },
        { nullptr, nullptr },
        { "table.sheet.left", actions::menu_item<MoveSheetLeft> },
        { "table.sheet.right", actions::menu_item<MoveSheetRight> },
        { nullptr, nullptr },
        { "table.sheet.hide", actions::menu_item<HideSheet> },
        { "table.sheet.show", actions::menu_item<ShowSheet> },
        { nullptr, nullptr },
        { "table.protect.menu", actions::menu_item<ProtectSheet>, false },
        { nullptr, nullptr, false },
        { "table.sheet.delete", actions::menu_item<DeleteSheet> },
    };
    return made;
}

std::vector<ivra::MenuItem> menu_items(bool tab_menu, App& app)
{
    std::vector<ivra::MenuItem> items;
    // The tab menu drops the protection row together with the separator after it, which leaves one
    // separator between Show and Delete instead of two: 11 of the 13 rows.
    for (auto const& row : rows())
        if (row.on_tab || !tab_menu)
            items.push_back(row.key ? row.make(row.key, app) : ivra::MenuItem::separator());
    return items;
}

// Drawn anew from the slot on each frame. The input is an entity held by the slot, so the typed
// text survives the redraw.
ivra::ElementBox rename_dialog(slot::RenameSheet const& asked, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    using namespace ulvo_ivra_component::overlays::dialogs;
    // A place outside the kept names gives an empty name instead of a read past the end.
    auto current = asked.index < asked.names.size() ? asked.names[asked.index] : std::string();
    // The slot keeps bare names, so each is wrapped as a sheet entry for `other_names`. They come
    // from the full list, hidden sheets included, so a clash with a sheet that has no tab can be
    // found too.
    std::vector<ulvo_lok::sheet::PartInfo> listed;
    for (auto const& name : asked.names)
        listed.push_back({ name, true });
    RenameMessages messages { t(app, "table.rename.empty").to_string(), t(app, "table.rename.invalid").to_string(), t(app, "table.rename.taken").to_string() };
    // Owns its names and messages, since the prompt may call it after this frame's locals are
    // gone. An empty result accepts the text.
    auto validator = std::make_shared<std::function<std::optional<SharedString>(std::string_view)> const>(
        [others = other_names(listed, current), messages = std::move(messages)](std::string_view text) -> std::optional<SharedString> {
            if (auto refused = rename_refusal(others, messages, text))
                return SharedString(std::move(*refused));
            return std::nullopt;
        });
    // The prompt empties the slot before it confirms: the sheet it was opened for comes with the
    // call, at the stamp of the list it was opened from.
    auto submit = std::make_shared<std::function<void(std::string const&, Window&, App&)> const>([weak, tab = asked.tab, doc = asked.doc, index = asked.index](std::string const& text, Window&, App& a) {
        // Sending at the dialog's own stamp matters: with a newer one, a list changed while the
        // dialog was open would pass, and the sheet now at that place would get the name. The
        // place is sent counted from one, so index 2 goes out as "3".
        on_book(weak, a, [&](Book& state, ivra::Context<Book>& cx) { ulvo_office::lok::run_command_on(state.office, tab, doc, "sheet.rename", { text, decimal(index + 1) }, cx.app()); });
    });
    // Named once: the same input comes back on every frame.
    auto label = t(app, "table.rename.label");
    // Compared by text and not remembered by a flag, so a label that translates differently later
    // still replaces the old one.
    if (app.read(*asked.input).label_text().view() != label.view())
        app.update_entity(*asked.input, [&](slot::TextInput& input, ivra::Context<slot::TextInput>&) { input.label(label); });
    return PromptDialog(named("table-rename"), t(app, "table.rename.title", { { "name", current } }), *asked.input, actions::dialog_closer(weak))
        .submit_label(t(app, "table.size.apply"))
        .validator(std::move(validator))
        .on_submit(std::move(submit))
        .render(window, app);
}

ivra::ElementBox show_dialog(slot::ShowSheet const& asked, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    std::vector<ulvo_ivra_component::forms::options::Choice> choices;
    // The name is both key and label, which works because sheet names are unique within a
    // workbook. `chosen` is matched as a key, so it has to be one of the hidden names.
    for (auto const& name : asked.hidden)
        choices.emplace_back(SharedString(name), SharedString(name));
    auto pick = ulvo_ivra_component::forms::select::Select(named("table-show-pick"), std::move(choices))
                    .label(t(app, "table.show.title"))
                    .selected(SharedString(asked.chosen))
                    .on_change(slot::on_pick(weak, slot::show_sheet_pick<Book>()));
    return dialog::Dialog(named("table-show"), t(app, "table.show.title"), actions::dialog_closer(weak))
        .child(marks::marked("table-show-pick", ivra::a11y::Role::Group, std::nullopt, std::move(pick).render(window, app)))
        .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
        .footer_item(actions::stop_button("table-show-go", t(app, "table.show.go"), ButtonVariant::Primary, slot::on_press(weak, slot::show_sheet_go<Book>(asked.tab)), window, app))
        .render(window, app);
}

// The text is worded from the counts kept in the slot, so drawing asks the engine nothing. Cancel
// passes no function, which makes `dialog_button` fall back to dismissing the dialog.
ivra::ElementBox delete_dialog(slot::DeleteSheet const& asked, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    return dialog::Dialog(named("table-delete"), t(app, "table.delete.title", { { "name", asked.name } }), actions::dialog_closer(weak))
        .description(SharedString(delete_text(asked, app)))
        .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
        .footer_item(actions::stop_button("table-delete-go", t(app, "table.delete.go"), ButtonVariant::Danger, slot::on_press(weak, slot::delete_sheet_go<Book>()), window, app))
        .render(window, app);
}

}

std::optional<ActiveSheet> active_sheet(ulvo_office::Tab const& tab)
{
    // Covers a list not read yet, a current place past its end and an empty list, where even place
    // 0 is out of range.
    if (!tab.sheets || tab.sheets->current >= tab.sheets->parts.size())
        return std::nullopt;
    auto index = static_cast<std::size_t>(tab.sheets->current);
    // Name, list and stamp are copied out of the tab, so the result stays valid when the tab's
    // list is replaced.
    return ActiveSheet { tab.sheets->parts[index].name, index, tab.sheets->parts, tab.sheets->stamp };
}

// Changes which sheet the view shows and sends no engine command itself, so it needs no stamp.
// Without an open tab it does nothing and gives no notice.
void select_sheet(Book& book, std::size_t index, ivra::Context<Book>& cx)
{
    auto* tab = book.office.active_tab();
    if (!tab)
        return;
    LOG_INFO(TARGET, "table: tab {} shows sheet {}", tab->id, index);
    cx->update_entity(tab->view, [&](ulvo_lok::view::LokView& view, ivra::Context<ulvo_lok::view::LokView>&) { view.set_part(index); });
    // Set at once and not left to the next reading of the list: the strip marks the new tab on the
    // next frame, and `gate` takes the new sheet from here. The index isn't checked, but
    // `active_sheet` and `sheet_row` both test it against the list.
    if (tab->sheets)
        tab->sheets->current = index;
    cx.notify();
}

void insert_sheet(Book& book, ivra::Context<Book>& cx)
{
    on_served_sheet(book, cx, [](Book& state, Gated const& gated, Window&, ivra::Context<Book>& c) {
        auto& app = c.app();
        // The name is worded here so that it follows the app's language; the function gives
        // `insert_name` the default name for any number it tries.
        auto name = insert_name(gated.sheet.sheets, [&](std::size_t n) { return t(app, "table.sheet.default", { { "n", decimal(n) } }).to_string(); });
        // Counted from one, as in the rename, this is the place right after the shown sheet: with
        // place 0 shown, "2" is sent.
        run_at(state, gated, "sheet.insert", { std::move(name), decimal(gated.sheet.index + 2) }, app);
    });
}

void ask_rename_sheet(Book& book, ivra::Context<Book>& cx)
{
    on_served_sheet(book, cx, [](Book& state, Gated const& gated, Window& window, ivra::Context<Book>& c) {
        std::vector<std::string> names;
        for (auto const& sheet : gated.sheet.sheets)
            names.push_back(sheet.name);
        // Made once, when the dialog opens, and filled with the present name. Making it while
        // drawing would throw away what was typed on each frame.
        auto input = c->new_entity<slot::TextInput>([&](ivra::Context<slot::TextInput>& made_cx) {
            slot::TextInput made(window, made_cx);
            made.set_value(gated.sheet.name, made_cx);
            return made;
        });
        // Place, names and stamp are stored together from one reading of the list, because the
        // place means something only in the list the stamp belongs to.
        state.show_dialog(slot::RenameSheet { .input = std::move(input), .tab = gated.tab, .doc = gated.sheet.stamp, .index = gated.sheet.index, .names = std::move(names) }, c);
    });
}

void duplicate_sheet(Book& book, ivra::Context<Book>& cx)
{
    on_served_sheet(book, cx, [](Book& state, Gated const& gated, Window&, ivra::Context<Book>& c) {
        // The same command as a move, but with "true" as its second argument where `move_sheet`
        // sends "false". The place is worked out as for an insert: with place 1 shown, "3" is
        // sent.
        run_at(state, gated, "sheet.move", { decimal(gated.sheet.index + 2), "true", "true" }, c.app());
    });
}

void move_sheet(Book& book, bool right, ivra::Context<Book>& cx)
{
    on_served_sheet(book, cx, [right](Book& state, Gated const& gated, Window&, ivra::Context<Book>& c) {
        // Worked out from the fresh list, so the count and the place belong together. Without a
        // position to move to, the user gets a notice and no command is sent.
        auto to = move_position(gated.sheet.sheets.size(), gated.sheet.index, right);
        if (!to) {
            warn(state, "table.sheet.edge", c.app());
            return;
        }
        // The position goes out just as `move_position` gives it, so any offset the engine's count
        // needs belongs in that function.
        run_at(state, gated, "sheet.move", { decimal(*to), "false", "true" }, c.app());
    });
}

void hide_sheet(Book& book, ivra::Context<Book>& cx)
{
    on_served_sheet(book, cx, [](Book& state, Gated const& gated, Window&, ivra::Context<Book>& c) {
        // A workbook has to keep at least one visible sheet, so this is settled on the whole list
        // before the engine is asked.
        if (!can_hide(gated.sheet.sheets)) {
            warn(state, "table.sheet.last", c.app());
            return;
        }
        // The place goes out without an offset here: index 2 is sent as "2", where the rename
        // sends "3".
        run_at(state, gated, "sheet.hide", { decimal(gated.sheet.index) }, c.app());
    });
}

void ask_show_sheet(Book& book, ivra::Context<Book>& cx)
{
    // Reads the list the tab keeps, with no wait for queued input and no new query. The slot gets
    // names and the tab's id but no place or stamp.
    auto* tab = ulvo_office::gated_tab(book.office, cx.app());
    if (!tab)
        return;
    std::vector<std::string> hidden;
    // A tab whose list hasn't been read yet ends up with no hidden names and gets the same notice
    // as one that hides nothing.
    if (tab->sheets)
        for (auto const& sheet : tab->sheets->parts)
            if (!sheet.visible)
                hidden.push_back(sheet.name);
    if (hidden.empty()) {
        warn(book, "table.show.none", cx.app());
        return;
    }
    // Copied out before `hidden` is moved into the slot. `front` needs the emptiness test above.
    auto chosen = hidden.front();
    book.show_dialog(slot::ShowSheet { .hidden = std::move(hidden), .chosen = std::move(chosen), .tab = tab->id }, cx);
}

void ask_delete_sheet(Book& book, ivra::Context<Book>& cx)
{
    auto* tab = ulvo_office::gated_tab(book.office, cx.app());
    if (!tab)
        return;
    auto id = tab->id;
    // The sheet asked about is the one shown once the keys typed before have reached the engine.
    if (ulvo_office::park_behind_input(book, id, cx, [](Book& state, Window&, ivra::Context<Book>& c) { ask_delete_sheet(state, c); }))
        return;
    auto gated = gate(book, cx.app());
    if (!gated)
        return;
    // Tested before the engine is asked, so no search for references starts when the delete would
    // be refused anyway.
    if (!can_hide(gated->sheet.sheets)) {
        warn(book, "table.sheet.last", cx.app());
        return;
    }
    LOG_INFO(TARGET, "table: asks what refers to sheet {} of tab {}", gated->sheet.index, id);
    // No dialog opens here: the first function puts the question to the engine, and the second
    // passes the answer on to `answers::sheet_references`. The query is handed just the engine and
    // the document, so it carries its own copies of the sheet's name and place.
    answers::ask(
        book, id, cx,
        [name = gated->sheet.name, index = gated->sheet.index](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) {
            return ulvo_office::query_sheet_references(engine, doc, name, index);
        },
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::sheet_references(asked, std::move(answer), state); }, false);
}

std::string sheet_of(std::string_view reference)
{
    // Takes the sheet's name off the front of a cell reference. `$Costs.A1` gives `Costs`, and
    // `$'Year''s.End'.A1` gives `Year's.End`, since a dot within quotes belongs to the name. An
    // unquoted reference without a dot is returned whole.
    if (reference.starts_with('$'))
        reference.remove_prefix(1);
    if (!reference.starts_with('\''))
        return std::string(reference.substr(0, reference.find('.')));
    // Quoted: a doubled apostrophe is one of the name's own.
    std::string name;
    for (std::size_t at = 1; at < reference.size(); ++at) {
        if (reference[at] == '\'') {
            // A pair adds one apostrophe, and the extra step here skips its second half. A single
            // one closes the name, so the dot and the cell after it are left out. Without a
            // closing one, the name runs to the end of the text.
            if (at + 1 < reference.size() && reference[at + 1] == '\'') {
                name += '\'';
                ++at;
                continue;
            }
            break;
        }
        name += reference[at];
    }
    return name;
}

std::string delete_text(slot::DeleteSheet const& asked, App& app)
{
    std::string text;
    // One direct reference of either kind is enough: 3 formulas and 0 names still give the
    // sentence with both counts. The first referring sheet is read in this branch alone.
    if (asked.formulas_elsewhere + asked.named_ranges > 0) {
        // The count is passed twice: as a number to choose the plural form and as text to be
        // printed.
        auto formulas = ulvo_ui::i18n::t_count(app, "table.delete.formulas", asked.formulas_elsewhere, { { "n", decimal(asked.formulas_elsewhere) } });
        auto names = ulvo_ui::i18n::t_count(app, "table.delete.names", asked.named_ranges, { { "n", decimal(asked.named_ranges) } });
        auto first = sheet_of(asked.first_referring_sheet);
        text = t(app, "table.delete.refs", { { "formulas", formulas.view() }, { "first", first }, { "names", names.view() } }).to_string();
    } else {
        text = t(app, "table.delete.alone").to_string();
    }
    // Added after either sentence, so a sheet with no direct reference but 2 indirect ones gets
    // the "alone" text followed by this one.
    if (asked.indirect > 0)
        text += " " + ulvo_ui::i18n::t_count(app, "table.delete.dynamic", asked.indirect, { { "count", decimal(asked.indirect) } }).to_string();
    return text;
}

ivra::Menu build_sheet_menu(App& app)
{
    return ivra::Menu { t(app, "menu.sheet"), menu_items(false, app) };
}

std::vector<ivra::MenuItem> sheet_tab_items(App& app)
{
    return menu_items(true, app);
}

void register_sheet_actions(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& weak)
{
    using namespace table;
    // These use `listen` and not `gated`, because the functions they call look for a document
    // themselves and a second check would be redundant. `ProtectSheet` has a menu row but no
    // listener here; the protection group keeps its own.
    actions::listen<InsertSheet>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { insert_sheet(book, cx); });
    actions::listen<RenameSheet>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { ask_rename_sheet(book, cx); });
    actions::listen<DuplicateSheet>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { duplicate_sheet(book, cx); });
    actions::listen<MoveSheetLeft>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { move_sheet(book, false, cx); });
    actions::listen<MoveSheetRight>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { move_sheet(book, true, cx); });
    actions::listen<HideSheet>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { hide_sheet(book, cx); });
    actions::listen<ShowSheet>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { ask_show_sheet(book, cx); });
    actions::listen<DeleteSheet>(root, weak, [](Book& book, Window&, ivra::Context<Book>& cx) { ask_delete_sheet(book, cx); });
}

ivra::ElementBox sheet_row(Book& book, Window& window, ivra::Context<Book>& cx)
{
    using ivra::Length;
    using ivra::StyleRefinement;
    using ivra::elements::div::div;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    auto row = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.flex_shrink = 0;
    });
    auto const* tab = book.office.active_tab();
    auto const* listed = tab && tab->sheets && tab->sheets->current < tab->sheets->parts.size() ? &*tab->sheets : nullptr;
    // Without a usable list, or while the current sheet is a hidden one, the row comes back empty,
    // without the add button or the menu, so the caller has an element to place either way.
    if (!listed || !listed->parts[listed->current].visible)
        return ivra::ElementBox::make(std::move(row));

    // The labels as last drawn: every frame redraws the strip, and a workbook of many sheets made
    // a key and a label of each again, though the list changes only when a sheet does.
    auto labels = ivra::use_keyed_state<SheetLabels>(window, named("table-sheets-labels"), app, SheetLabels {});
    // The first frame takes this branch too: the initial labels have no parts, while `listed` has
    // at least one. That fills `tabs` and `keys` before the strip below reads them.
    if (app.read(labels).parts != listed->parts)
        app.update_entity(labels, [&](SheetLabels& kept, auto&) { kept = SheetLabels::of(listed->parts); });
    auto const& kept = app.read(labels);
    namespace tabs_ns = ulvo_ivra_component::navigation::tabs;
    auto strip = tabs_ns::Tabs(named("table-sheets"))
                     .tabs(kept.tabs)
                     .selected(kept.key(listed->current))
                     .placement(tabs_ns::Placement::Bottom)
                     .on_change(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([weak](SharedString const& key, Window&, App& events) {
                         auto index = tab_index(key);
                         on_book(weak, events, [&](Book& state, ivra::Context<Book>& c) { select_sheet(state, index, c); });
                     }))
                     .on_context(std::make_shared<std::function<void(SharedString const&, ivra::Point<ivra::Pixels>, Window&, App&)> const>(
                         [weak](SharedString const& key, ivra::Point<ivra::Pixels> at, Window&, App& events) {
                             auto index = tab_index(key);
                             on_book(weak, events, [&](Book& state, ivra::Context<Book>& c) {
                                 // The menu's commands act on the shown sheet and carry no index,
                                 // so the sheet under the pointer has to be shown before the menu
                                 // opens.
                                 select_sheet(state, index, c);
                                 // Counts up from the anchor still set, so 3 is followed by 4, and
                                 // starts at 0 without one. Two openings at the same point can
                                 // thus be told apart.
                                 auto generation = state.sheet_menu_anchor ? state.sheet_menu_anchor->generation + 1 : 0;
                                 state.sheet_menu_anchor = MenuAnchor { generation, at.x.value, at.y.value };
                                 c.notify();
                             });
                         }));
    row = std::move(row).child(marks::marked("table-sheets", ivra::a11y::Role::Group, std::nullopt, std::move(strip).render(window, app)));

    using namespace ulvo_ivra_component::buttons;
    // The button shows just an icon, so the tooltip's text is also set as the label a screen
    // reader speaks.
    auto add = icon_button::IconButton(named("table-sheet-add"), ulvo_ivra_component::primitives::icon::IconKind::Plus, ControlSize::Small, ButtonVariant::Ghost)
                   .tooltip(t(app, "table.sheet.add"))
                   .on_click(click_callback([weak](ivra::elements::div::ClickEvent const&, Window&, App& events) {
                       on_book(weak, events, [](Book& state, ivra::Context<Book>& c) { insert_sheet(state, c); });
                   }))
                   .render(window, app)
                   .a11y_author_id(SharedString::from_static("table-sheet-add"))
                   .a11y_label(t(app, "table.sheet.add"));
    row = std::move(row).child(ivra::ElementBox::make(std::move(add)));

    if (book.sheet_menu_anchor) {
        // One menu goes in, so the model's front is the one to draw. Its items can be moved out
        // because the model is built anew for each frame.
        auto model = ulvo_ivra_component::menus::model::MenuModel::from_app_menus({ ivra::Menu { t(app, "menu.sheet"), sheet_tab_items(app) } }, window);
        auto const& anchor = *book.sheet_menu_anchor;
        row = std::move(row).child(grid::menu_at(SharedString::from_static("table-sheet-menu"), std::move(model.front().items), anchor.generation, anchor.x, anchor.y, window, app));
    }
    return ivra::ElementBox::make(std::move(row));
}

std::optional<ivra::ElementBox> sheet_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    auto weak = cx.weak_entity();
    auto& shown = *book.dialogs.dialog;
    // The slot can hold other kinds of dialog, for which this function returns none. A rename
    // without its input is passed over as well, because `rename_dialog` reads through that handle
    // without a test.
    if (auto const* rename = std::get_if<slot::RenameSheet>(&shown); rename && rename->input)
        return rename_dialog(*rename, weak, window, cx.app());
    if (auto const* show = std::get_if<slot::ShowSheet>(&shown))
        return show_dialog(*show, weak, window, cx.app());
    if (auto const* removal = std::get_if<slot::DeleteSheet>(&shown))
        return delete_dialog(*removal, weak, window, cx.app());
    return std::nullopt;
}

}
