/*
 * Carries an export or a print through a chain of short steps, most of which end by starting
 * something that answers later. The export's format and tab live in the book's dialog slot while
 * the dialog is up; export_dialog draws from that slot, and choose_export_path empties it and
 * passes both on by value. From there the panel's reply leads to export_to, and the engine's
 * answer to on_export_done. Printing goes from print to on_print_pdf in the same way. Between
 * steps the tab is carried as an id, not a pointer, since it may be closed meanwhile.
 */
#include "table/output/output.h"

#include <utility>
#include <variant>

#include "base/log.h"
#include "components/buttons/segmented.h"
#include "components/overlays/dialog.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "office/files/names.h"
#include "office/lib/notices.h"
#include "office/lib/print.h"
#include "office/lib/query.h"
#include "office/save/save.h"
#include "table/actions/parts.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/slot/handlers.h"

namespace ulvo_table::output {

namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_office::t;
using ulvo_office::Tone;

// Searched by format_of_key and indexed by format_of. The order must follow the enum's numbers,
// because the slot stores a format as its number: with Csv and Tsv swapped here, picking CSV would
// export TSV.
constexpr ExportFormat FORMATS[] { ExportFormat::Pdf, ExportFormat::Csv, ExportFormat::Tsv };

ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// The dialog's format by the segment picked; a key of no format changes nothing.
slot::Pick<Book> format_pick()
{
    // The slot keeps the format as a small number, so the segment's key is first resolved to a
    // format and then cast.
    return slot::text_picker<slot::Export, Book>(slot::field<&slot::Export::format>, [](std::string_view key) -> std::optional<std::uint8_t> {
        if (auto format = format_of_key(key))
            return static_cast<std::uint8_t>(*format);
        return std::nullopt;
    });
}

// Turns the slot's number back into a format: 2 gives Tsv, while 3 or more lies past the table and
// falls back to PDF.
ExportFormat format_of(std::uint8_t stored)
{
    return stored < std::size(FORMATS) ? FORMATS[stored] : ExportFormat::Pdf;
}

}

// The dialog's segment keys must be spelled as they are here. format_pick resolves them through
// format_of_key, so a segment with another spelling could be pressed without changing the format.
std::string_view format_key(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return "pdf";
    case ExportFormat::Csv: return "csv";
    case ExportFormat::Tsv: return "tsv";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so
    // compilers can warn when a new format lacks its case.
    return "pdf";
}

// Compares with format_key's own strings, so the two stay inverse to each other. The match is
// exact, and a new format is found only once it is in FORMATS.
std::optional<ExportFormat> format_of_key(std::string_view key)
{
    for (auto format : FORMATS)
        if (format_key(format) == key)
            return format;
    return std::nullopt;
}

std::string_view format_name(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return "Pdf";
    case ExportFormat::Csv: return "Csv";
    case ExportFormat::Tsv: return "Tsv";
    }
    return "Pdf";
}

std::string suggested_name(std::string_view tab_name, ExportFormat format)
{
    // Without a dot rfind gives npos, and substr then takes the whole name. For "a.b.c" it gives
    // 3, which leaves "a.b".
    auto stem = tab_name.substr(0, tab_name.rfind('.'));
    return fmt::format("{}.{}", stem, format_key(format));
}

void open_export(Book& book, std::uint64_t tab, ivra::Context<Book>& cx)
{
    book.show_dialog(slot::Export { .format = static_cast<std::uint8_t>(ExportFormat::Pdf), .tab = tab }, cx);
}

std::optional<ivra::ElementBox> export_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    // Another kind of dialog may be in the slot, in which case get_if gives null and nothing is
    // drawn here. The pointer looks into the slot, so it holds only while the slot is unchanged.
    auto const* shown = std::get_if<slot::Export>(&*book.dialogs.dialog);
    if (!shown)
        return std::nullopt;
    auto& app = cx.app();
    // The callbacks below get a weak handle, so the drawn dialog does not keep the book alive.
    auto weak = cx.weak_entity();
    auto format = format_of(shown->format);
    // The labels are the formats' own names in every language.
    auto choice = ulvo_ivra_component::buttons::segmented::SegmentedControl(named("table-export-format"), ivra::SharedString(std::string(format_key(format))))
                      .segment(ivra::SharedString::from_static("pdf"), "PDF")
                      .segment(ivra::SharedString::from_static("csv"), "CSV")
                      .segment(ivra::SharedString::from_static("tsv"), "TSV")
                      .on_change(slot::on_pick(weak, format_pick()));

    using ulvo_ivra_component::buttons::ButtonVariant;
    auto title = t(app, "table.export.title");
    auto dialog = ulvo_ivra_component::overlays::dialog::Dialog(named("table-export"), title, actions::dialog_closer(weak))
                      .child(marks::marked("table-export-format", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(choice).render(window, app))));
    // Only the text formats carry the warning about what stays behind. As the dialog is drawn from
    // the stored format, switching back to PDF takes the warning away.
    if (format != ExportFormat::Pdf) {
        auto const* tab = book.office.find(shown->tab);
        std::string sheet;
        // The tab may be gone or its sheets not known yet, and the current index is checked
        // against the list before use. If a check fails, the warning is shown with an empty sheet
        // name.
        if (tab && tab->sheets && tab->sheets->current < tab->sheets->parts.size())
            sheet = tab->sheets->parts[tab->sheets->current].name;
        auto loss = t(app, "table.export.loss", { { "sheet", sheet } });
        // Built afresh: a builder step hands back the dialog it changed, and a dialog moved into itself is lost.
        dialog = ulvo_ivra_component::overlays::dialog::Dialog(
            std::move(dialog).child(marks::marked("table-export-loss", ivra::a11y::Role::Label, loss, ivra::into_element(ivra::elements::text::Text { loss }))));
    }
    // The handler captures nothing: choose_export_path reads the format and tab from the slot when
    // the button is pressed, so it gets the latest pick.
    auto go = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window&, ivra::Context<Book>& c) { choose_export_path(state, c); }));
    auto drawn = std::move(dialog)
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::stop_button("table-export-go", t(app, "table.export.go"), ButtonVariant::Primary, std::move(go), window, app))
                     .render(window, app);
    return marks::marked("table-export", ivra::a11y::Role::Group, title, std::move(drawn));
}

void choose_export_path(Book& book, ivra::Context<Book>& cx)
{
    // Taken out before the dialog is closed, so the format and tab are in hand whatever closing
    // does to the slot.
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto const* chosen = taken ? std::get_if<slot::Export>(&*taken) : nullptr;
    if (!chosen)
        return;
    // Copied out because the reply comes after taken has ended.
    auto tab = chosen->tab;
    auto format = format_of(chosen->format);
    auto const* found = book.office.find(tab);
    if (!found)
        return;
    auto folder = book.default_save_folder(*found);
    if (!folder) {
        ulvo_office::show_notice(book.office, t(cx.app(), "office.error.panel", { { "error", "no documents folder" } }), Tone::Danger, cx.app());
        return;
    }
    auto answer = cx->prompt_for_new_path(std::move(*folder), suggested_name(found->name.view(), format));
    // Detached, since nothing here waits for the panel. The lambda is mutable so that the answer
    // can be moved into the await.
    cx->spawn([tab, format, weak = cx.weak_entity(), answer = std::move(answer)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto path = co_await std::move(answer);
          // The reply needs both the book and its window. If they went while the panel was open,
          // delivered holds an error, and the path is dropped with a log line.
          auto delivered = ulvo_office::update_in_window(weak, async, [&](Book& state, Window& shown, ivra::Context<Book>& c) { export_panel_reply(state, tab, format, std::move(path), shown, c); });
          if (!delivered)
              LOG_INFO(TARGET, "table: the export panel's answer came after its window: {}", delivered.error().text());
      }).detach();
}

// The answer has three outcomes in two layers: an error in the outer result, an empty optional for
// a cancel, and a path inside both, hence the double dereference at the end.
void export_panel_reply(Book& book, std::uint64_t tab, ExportFormat format, base::NewPathAnswer answer, Window& window, ivra::Context<Book>& cx)
{
    if (!answer) {
        ulvo_office::show_notice(book.office, t(cx.app(), "office.error.panel", { { "error", answer.error().text() } }), Tone::Danger, cx.app());
        return;
    }
    if (!*answer) {
        LOG_INFO(TARGET, "table: the export panel was cancelled");
        return;
    }
    export_to(book, tab, std::move(**answer), format, window, cx);
}

void export_to(Book& book, std::uint64_t tab, std::filesystem::path target, ExportFormat format, Window&, ivra::Context<Book>& cx)
{
    // When this parks, the stored callback later calls export_to again from the top, so the checks
    // below see the tabs as they are then. It copies the target, which ends with this call.
    if (ulvo_office::park_behind_input(book, tab, cx, [tab, target, format](Book& state, Window& shown, ivra::Context<Book>& c) { export_to(state, tab, target, format, shown, c); }))
        return;
    auto& app = cx.app();
    // An error here means it could not be told whether a tab holds the path, and the export stops
    // instead of risking that tab's file.
    auto holder = ulvo_office::save::tab_holding_path(book.office, target);
    if (!holder) {
        ulvo_office::show_notice(book.office, t(app, "table.export.failed", { { "error", holder.error().text() } }), Tone::Danger, app);
        return;
    }
    if (*holder) {
        ulvo_office::show_notice(book.office, t(app, "table.export.open", { { "name", ulvo_office::files::display_name(target) } }), Tone::Danger, app);
        return;
    }
    LOG_INFO(TARGET, "table: exports tab {} as {}", tab, format_name(format));
    // Both callbacks keep their own copy of the target: the first for the engine to write to, the
    // second for the notice that names and opens the file.
    ulvo_office::start_query(
        book, tab, cx, [target, format](auto const& engine, auto const& doc) { return ulvo_office::export_sheet(engine, doc, target, format); },
        [target](Book& state, std::uint64_t, base::Result<void> outcome, Window&, ivra::Context<Book>& c) { on_export_done(state, std::move(outcome), target, c); });
}

void on_export_done(Book& book, base::Result<void> outcome, std::filesystem::path const& target, ivra::Context<Book>& cx)
{
    auto& app = cx.app();
    if (!outcome) {
        ulvo_office::show_notice(book.office, t(app, "table.export.failed", { { "error", outcome.error().text() } }), Tone::Danger, app);
        return;
    }
    ulvo_office::show_open_notice(book.office, t(app, "table.export.done", { { "name", ulvo_office::files::display_name(target) } }), target, app);
}

void print(Book& book, std::uint64_t tab, ivra::Context<Book>& cx)
{
    if (ulvo_office::park_behind_input(book, tab, cx, [tab](Book& state, Window&, ivra::Context<Book>& c) { print(state, tab, c); }))
        return;
    // Looked up after the parking step, as the tab may have been closed while the print was
    // waiting. A missing tab ends the print without a notice.
    auto const* found = book.office.find(tab);
    if (!found)
        return;
    LOG_INFO(TARGET, "table: prints tab {}", tab);
    // The work folder is copied into the callback, because found points at a tab that may not
    // outlive this call.
    ulvo_office::start_query(
        book, tab, cx, [folder = found->work_dir](auto const& engine, auto const& doc) { return ulvo_office::print_to_pdf(engine, doc, folder); },
        [](Book& state, std::uint64_t, base::Result<std::filesystem::path> pdf, Window&, ivra::Context<Book>& c) { on_print_pdf(state, std::move(pdf), c); });
}

void on_print_pdf(Book& book, base::Result<std::filesystem::path> pdf, ivra::Context<Book>& cx)
{
    if (!pdf) {
        ulvo_office::show_print_failure(book.office, pdf.error(), cx.app());
        return;
    }
    // The print task gets a weak handle and is detached, so it can run on after the window closes.
    auto async = cx->to_async();
    async.foreground_executor().spawn(ulvo_office::print_task(cx.weak_entity(), std::move(*pdf), book.printer, async)).detach();
}

}
