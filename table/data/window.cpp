/*
 * Turns the data actions of a tab into engine commands, mostly by way of a dialog. A query about
 * the data area goes out with the tab's id, and its answer is what a dialog gets filled from.
 * While the dialog sits in book.dialogs, apply_sort and apply_filter only change its fields; the
 * other apply functions take it out, close it and then send the command. The column popup is
 * confirmed through the same slot. The two pastes have no dialog: they read the clipboard in the
 * background and look the tab up again by its id before the command runs.
 */
#include "table/data/window.h"

#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/window.h"
#include "lok/sheet/naming.h"
#include "lok/view/clip.h"
#include "lok/view/lok_view.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/lok/commands.h"
#include "office/zoom/menu.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::data {

namespace {

using book::Book;
using ulvo_ivra_component::feedback::Tone;
using ulvo_platform::clipboard::ClipboardContent;

constexpr char const* TARGET = "ulvo_table::data";

// The word for the log line in open_data_dialog, not translated. RemoveDuplicates leaves the
// switch so that the last return serves it and every path still returns a string.
char const* kind_name(DataKind kind)
{
    switch (kind) {
    case DataKind::Sort: return "sort";
    case DataKind::Filter: return "filter";
    case DataKind::RemoveDuplicates: break;
    }
    return "remove duplicates";
}

// Translates the key in the app's current language and fills in args, so callers pass catalog keys
// and never finished text.
void notice(Book& book, char const* key, Tone tone, ivra::App& app, ulvo_ui::i18n::Args const& args = {})
{
    ulvo_office::show_notice(book.office, ulvo_office::t(app, key, args), tone, app);
}

// The area must have been read with bounds: without them the program ends here instead of going on
// with made-up numbers. The result refers into the given area, so use or copy it before that area
// is moved.
std::array<std::uint32_t, 4> const& bounds_of(ulvo_office::DataArea const& area)
{
    if (!area.reading.area)
        base::fatal("a data area");
    return *area.reading.area;
}

ivra::Task<base::Result<ClipboardContent>> read_clipboard()
{
    // Created inside the task and read without a size cap, so a very large copy comes back whole.
    ulvo_lok::view::clip::DesktopClipboard clipboard;
    co_return clipboard.read(std::numeric_limits<std::size_t>::max());
}

// What the clipboard read found, back on the UI thread with the tab that asked.
void finish_paste(Book& book, std::uint64_t tab, std::string const& id, base::Result<ClipboardContent> read, ivra::Context<Book>& cx)
{
    auto& app = cx.app();
    // The tab was only remembered by id while the clipboard was read. If it has been closed since,
    // the paste is dropped without a notice.
    auto* found = book.office.find(tab);
    if (!found)
        return;
    if (!read) {
        notice(book, "table.data.clipboard", Tone::Danger, app, { { "error", read.error().text() } });
        return;
    }
    // Two cases end in the same warning: the clipboard holds something other than HTML, or its
    // HTML is not what this tab's view copied. The null check has to come first, as copied_here
    // reads through the pointer.
    auto const* html = std::get_if<ulvo_platform::clipboard::Html>(&*read);
    if (!html || !app.read(found->view).copied_here(html->html)) {
        notice(book, "table.data.paste_foreign", Tone::Warning, app);
        return;
    }
    LOG_INFO(TARGET, "table: {}", id);
    auto queued = app.update_entity(found->view, [&](ulvo_lok::view::LokView& view, ivra::Context<ulvo_lok::view::LokView>&) { return view.run_command(id, {}); });
    // This covers only a command that could not be queued.
    if (!queued)
        ulvo_office::show_engine_error(book.office, queued.error(), app);
}

// Binds the action type A to a body that gets the tab's id instead of the Tab itself. The bodies
// start work that finishes later, when a reference to the tab might no longer hold. The body is
// moved into the listener, which outlives this call.
template<typename A, typename Body>
void gated(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book, Body body)
{
    actions::gated<A>(root, book, [body = std::move(body)](Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<Book>& cx) { body(state, tab.id, cx); });
}

}

void register_data_actions(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book)
{
    gated<table::Sort>(root, book, [](Book& state, std::uint64_t tab, ivra::Context<Book>& cx) { data_command(state, tab, DataKind::Sort, cx); });
    gated<table::StandardFilter>(root, book, [](Book& state, std::uint64_t tab, ivra::Context<Book>& cx) { data_command(state, tab, DataKind::Filter, cx); });
    gated<table::RemoveDuplicates>(root, book, [](Book& state, std::uint64_t tab, ivra::Context<Book>& cx) { data_command(state, tab, DataKind::RemoveDuplicates, cx); });
    gated<table::TextToColumns>(root, book, [](Book& state, std::uint64_t tab, ivra::Context<Book>& cx) { open_text_to_columns(state, tab, cx); });
    // AutoFilter and Clear Filter are plain commands: the engine rows of the window's listeners.
    gated<table::PasteValues>(root, book, [](Book& state, std::uint64_t tab, ivra::Context<Book>& cx) { paste_special(state, tab, "paste.values", cx); });
    gated<table::PasteFormulas>(root, book, [](Book& state, std::uint64_t tab, ivra::Context<Book>& cx) { paste_special(state, tab, "paste.formulas", cx); });
}

ivra::Menu build_data_menu(ivra::App& app)
{
    using namespace table;
    std::vector<ivra::MenuItem> items;
    items.push_back(actions::menu_item<Sort>("table.data.sort", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<AutoFilter>("table.data.autofilter", app));
    items.push_back(actions::menu_item<StandardFilter>("table.data.filter", app));
    items.push_back(actions::menu_item<ClearFilter>("table.data.unfilter", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<RemoveDuplicates>("table.data.dedupe", app));
    items.push_back(actions::menu_item<TextToColumns>("table.data.columns", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<::office::FindReplace>("office.find.open", app));
    items.push_back(actions::menu_item<PasteValues>("table.data.paste_values", app));
    items.push_back(actions::menu_item<PasteFormulas>("table.data.paste_formulas", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<Validate>("table.rules.validation", app));
    items.push_back(actions::menu_item<Unvalidate>("table.rules.unvalidate", app));
    return ivra::Menu { ulvo_ui::i18n::t(app, "menu.data"), std::move(items) };
}

// Only the kind is captured, by value, because the tab's id comes back with the answer as asked.
// The answer is moved on to answers::data_area, which gets the kind to tell the three dialogs
// apart.
void data_command(Book& book, std::uint64_t tab, DataKind kind, ivra::Context<Book>& cx)
{
    answers::ask(
        book, tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_data_area(engine, doc, true); },
        [kind](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::data_area(asked, kind, std::move(answer), state); });
}

slot::TableDialog data_slot(answers::dialogs::Data data)
{
    // The header flag and the first bound are copied out before data.area is moved into a dialog.
    // The bounds are checked for every kind, so a filter needs them too although it does not use
    // them.
    bool header = data.area.reading.header;
    auto first = bounds_of(data.area)[0];
    switch (data.kind) {
    case DataKind::Sort: {
        // Sort keys name their column as a decimal number in text: an area whose first bound is 2
        // starts with the key "2", ascending.
        std::vector<SortKey> keys { SortKey { ivra::SharedString(fmt::format("{}", first)), true } };
        return slot::Sort { .header = header, .tab = data.tab, .area = std::move(data.area), .keys = std::move(keys) };
    }
    case DataKind::Filter: return slot::StandardFilter { .tab = data.tab, .area = std::move(data.area) };
    case DataKind::RemoveDuplicates: break;
    }
    return slot::RemoveDuplicates { .header = header, .tab = data.tab, .area = std::move(data.area) };
}

void open_data_dialog(Book& book, answers::dialogs::Data data, ivra::Context<Book>& cx)
{
    // Logged first, since the next line moves data away.
    LOG_INFO(TARGET, "table: {} on {}", kind_name(data.kind), data.area.reading.range);
    book.show_dialog(data_slot(std::move(data)), cx);
}

// Taking the dialog out first keeps it alive in this function after the close, so the pointers
// below stay valid. The close runs even when the slot was empty. A dialog of a kind not handled
// here is closed as well, and no command is sent.
void apply_data_dialog(Book& book, ivra::Context<Book>& cx)
{
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    if (!taken)
        return;
    auto& app = cx.app();
    if (auto* sort = std::get_if<slot::Sort>(&*taken)) {
        ulvo_office::lok::run_command_in(book.office, sort->tab, "data.sort", sort_arguments(sort->header, sort->keys), app);
    } else if (auto* filter = std::get_if<slot::StandardFilter>(&*taken)) {
        ulvo_office::lok::run_command_in(book.office, filter->tab, "data.filter", { standard_filter_query(filter->rules, filter->match_any) }, app);
    } else if (auto* dedupe = std::get_if<slot::RemoveDuplicates>(&*taken)) {
        auto const& b = bounds_of(dedupe->area);
        // Eight arguments in a fixed order: three flags, the four bounds, the part. With a header,
        // bounds 0, 0, 3, 99 and part 1 they are "true", "true", "true", "0", "0", "3", "99", "1".
        std::vector<std::string> arguments { "true", dedupe->header ? "true" : "false", "true" };
        for (auto bound : b)
            arguments.push_back(fmt::format("{}", bound));
        arguments.push_back(fmt::format("{}", dedupe->area.part));
        // At the state the area was read in: a document changed since refuses it.
        ulvo_office::lok::run_command_on(book.office, dedupe->tab, dedupe->area.stamp, "data.dedupe", std::move(arguments), app);
    }
}

// Sends two commands to the popup's tab, the jump to the popup's cell always before the sort or
// filter. Nothing is sent if the slot is empty or holds another dialog.
void apply_column_filter(Book& book, ColumnChoice choice, ivra::Context<Book>& cx)
{
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* popup = taken ? std::get_if<slot::ColumnFilter>(&*taken) : nullptr;
    if (!popup)
        return;
    auto& app = cx.app();
    ulvo_office::lok::run_command_in(book.office, popup->tab, "cell.goto", { ulvo_lok::sheet::cell_name(popup->column, popup->row) }, app);
    if (choice == ColumnChoice::Values) {
        // Gathers the text of every value the popup lists, chosen or not; the chosen ones go to
        // column_filter_query separately, so it can compare the two.
        std::vector<std::string> all;
        for (auto const& value : popup->values)
            all.push_back(value.text);
        ulvo_office::lok::run_command_in(book.office, popup->tab, "data.filter", { column_filter_query(popup->column, all, popup->chosen) }, app);
        return;
    }
    // Both sort buttons end here. For column 4, Ascending gives the key "4" with true and
    // Descending the same key with false. The popup has no header choice, so the header flag is
    // always true.
    SortKey key { ivra::SharedString(fmt::format("{}", popup->column)), choice == ColumnChoice::Ascending };
    ulvo_office::lok::run_command_in(book.office, popup->tab, "data.sort", sort_arguments(true, std::span(&key, 1)), app);
}

void open_text_to_columns(Book& book, std::uint64_t tab, ivra::Context<Book>& cx)
{
    answers::ask(
        book, tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_data_area(engine, doc, false); },
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::text_to_columns_range(asked, std::move(answer), state); });
}

void apply_text_to_columns(Book& book, ivra::Context<Book>& cx)
{
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* split = taken ? std::get_if<slot::TextToColumns>(&*taken) : nullptr;
    if (!split)
        return;
    auto& app = cx.app();
    // The field for another separator is optional; without one an empty string goes to
    // split_options.
    auto other = split->other ? app.read(*split->other).text() : std::string();
    ulvo_office::lok::run_command_in(book.office, split->tab, "data.columns", { split_options(split->separators, other) }, app);
}

void paste_special(Book& book, std::uint64_t tab, std::string_view id, ivra::Context<Book>& cx)
{
    // Copied because the view's characters may be gone by the time the parked call or the
    // clipboard task uses the id.
    std::string command(id);
    // When the call is parked, this function runs again from the start later with the same tab and
    // command, so nothing before this point may have an effect that must not happen twice.
    if (ulvo_office::park_behind_input(book, tab, cx, [tab, command](Book& state, ivra::Window&, ivra::Context<Book>& c) { paste_special(state, tab, command, c); }))
        return;
    // A clipboard owner that never answers holds only this task, never the window.
    cx->spawn([weak = cx.weak_entity(), tab, command](ivra::AsyncContext async) -> ivra::Task<void> {
          auto read = co_await async.background_executor().spawn(read_clipboard());
          (void)ulvo_office::update_in_window(weak, async, [&](Book& state, ivra::Window&, ivra::Context<Book>& c) { finish_paste(state, tab, command, std::move(read), c); });
      }).detach();
}

void apply_sort(Book& book, std::vector<SortKey> keys, ivra::Context<Book>& cx)
{
    // Decided before keys is moved into the dialog, because the notice below still needs it. Five
    // keys become the first three and bring the notice; exactly three pass unchanged without it.
    bool cut = keys.size() > 3;
    if (cut)
        keys.resize(3);
    slot::change_field<slot::Sort>(
        book,
        [&](slot::Sort& shown) {
            shown.keys = std::move(keys);
            return true;
        },
        cx);
    if (cut)
        notice(book, "table.data.three", Tone::Info, cx.app());
}

// Replaces the rules and the match mode together, so the dialog never pairs new rules with the old
// mode. An empty list clears the rules. The engine hears of it only when apply_data_dialog builds
// the query.
void apply_filter(Book& book, std::vector<FilterRule> rules, bool match_any, ivra::Context<Book>& cx)
{
    slot::change_field<slot::StandardFilter>(
        book,
        [&](slot::StandardFilter& shown) {
            shown.rules = std::move(rules);
            shown.match_any = match_any;
            return true;
        },
        cx);
}

}
