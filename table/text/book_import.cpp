/*
 * Carries a text file from its read to its open in the engine. A finished read joins the queue
 * `dialogs.pending_imports`; `show_next_import` moves the front one into the dialog slot when that
 * is free and starts a preview, whose result lands in the entry that `book_dialog` draws.
 * `confirm_text_import` takes the entry out again and starts the open. Background tasks touch only
 * a job of their own and come back through a weak handle, so the book's state changes on the
 * window's side alone. Closing and confirming both end by asking for the next import, which keeps
 * the queue moving.
 */
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "components/buttons/button.h"
#include "components/data_display/records.h"
#include "components/forms/select.h"
#include "components/i18n/i18n.h"
#include "components/layout/scroll.h"
#include "components/overlays/dialog.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/app/async_context.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "office/files/names.h"
#include "office/files/work_folders.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/open/open.h"
#include "table/actions/parts.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/options/options.h"
#include "table/protect/protect.h"
#include "table/slot/rows.h"

// The window's side of text imports: the read of an opened text file, the dialog slot and its
// queue, the live preview, the import dialog and its confirm.
namespace ulvo_table::book {

namespace {

namespace fs = std::filesystem;
using ivra::App;
using ivra::DefiniteLength;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::Window;
using ivra::elements::div::div;
using text::TARGET;
using ulvo_office::t;

// Shared by the window's coroutine and the background task without a lock: the coroutine fills it
// in before the task starts and looks at `read` only after awaiting the task.
struct ReadJob {
    fs::path path;
    bool chinese;
    std::optional<base::Result<text::ImportEntry>> read;
};

// Shared in the same way as `ReadJob`. The request holds its own copy of the settings, so a pick
// made in the dialog while the scan runs cannot change what is being scanned.
struct PreviewJob {
    text::PreviewRequest request;
    std::optional<text::PreviewResult> result;
};

// Takes the pointer by value, so the coroutine's frame keeps the job alive for as long as the read
// runs, whatever becomes of the window.
ivra::Task<void> read_in_background(std::shared_ptr<ReadJob> job)
{
    job->read = text::read_import(job->path, job->chinese);
    co_return;
}

ivra::Task<void> preview_in_background(std::shared_ptr<PreviewJob> job)
{
    job->result = text::parse_preview(job->request);
    co_return;
}

// One character as UTF-8, which may be several bytes: U+00E9 becomes C3 A9. It serves both the log
// and the values of the dialog's lists.
std::string char_text(char32_t c)
{
    std::string out;
    base::append_utf8(out, c);
    return out;
}

ivra::SharedString shared(std::string text) { return ivra::SharedString(std::move(text)); }

// Callers pass string literals, which outlive the ids made from them.
ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// Runs `body` on the window's state from a control's callback; a window gone makes it nothing.
template<typename Body>
auto on_book(ivra::WeakEntity<Book> weak, Body body)
{
    // The callback holds the book weakly, so a control that is still around does not keep a closed
    // window's state alive; the strong handle lasts for one call.
    return [weak, body = std::move(body)](Window& window, App& app) {
        if (auto book = weak.upgrade())
            app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) { body(state, window, c); });
    };
}

}

void Book::read_text_import(fs::path path, ivra::Context<Book>& cx)
{
    auto& app = cx.app();
    // Only the exact code "zh-CN" counts, and without the i18n global the answer is false; it
    // changes nothing but the guess of the encoding.
    bool chinese = app.has_global<ulvo_ivra_component::i18n::I18n>() && app.global<ulvo_ivra_component::i18n::I18n>().locale().code == "zh-CN";
    auto job = std::make_shared<ReadJob>(ReadJob { std::move(path), chinese, std::nullopt });
    cx->spawn([weak = cx.weak_entity(), job](ivra::AsyncContext async) -> ivra::Task<void> {
          co_await async.background_executor().spawn(read_in_background(job));
          // A window gone takes nothing and says nothing.
          (void)ulvo_office::update_in_window(weak, async, [&](Book& state, Window&, ivra::Context<Book>& c) {
              auto& read = *job->read;
              if (!read) {
                  // A failed read reaches neither the queue nor the slot. The job still has the
                  // path to report, since `read_import` only borrowed it.
                  ulvo_office::open::report_open_failure(state.office, ulvo_office::open::shown_path(job->path), read.error(), c.app());
                  return;
              }
              // Logged before the move below, which leaves `read->bytes` null and would turn the
              // size into 0.
              LOG_INFO(TARGET, "table: import asks for {} bytes", read->bytes ? read->bytes->size() : 0);
              state.dialogs.pending_imports.push_back(std::move(*read));
              // While another dialog stands this leaves the slot as it is, and the import stays
              // queued until `close_dialog` asks again.
              state.show_next_import(c);
          });
      }).detach();
}

void Book::show_dialog(slot::TableDialog shown, ivra::Context<Book>& cx)
{
    // A dialog that replaces another does not pass through `close_dialog`, so the password fields
    // of the displaced one are wiped here too.
    protect::wipe_fields(*this, cx.app());
    dialogs.show_dialog(std::move(shown));
    cx.notify();
}

void Book::close_dialog(ivra::Context<Book>& cx)
{
    // The password fields are wiped as they go, however their dialog goes.
    protect::wipe_fields(*this, cx.app());
    // The slot has to be emptied before the queue is asked: a dialog still standing would keep the
    // next import waiting.
    dialogs.close();
    cx.notify();
    show_next_import(cx);
}

void Book::show_next_import(ivra::Context<Book>& cx)
{
    // A pointer back means that an import has just come up and needs its preview; an empty queue
    // or a standing dialog gives null.
    if (dialogs.show_next_import())
        refresh_import_preview(cx);
    cx.notify();
}

void Book::refresh_import_preview(ivra::Context<Book>& cx)
{
    // Besides copying the settings, this raises the entry's generation and marks it busy, which
    // makes previews still running stale. With no import shown there is no request and nothing
    // starts.
    auto request = dialogs.begin_preview();
    if (!request)
        return;
    auto job = std::make_shared<PreviewJob>(PreviewJob { std::move(*request), std::nullopt });
    cx->spawn([weak = cx.weak_entity(), job](ivra::AsyncContext async) -> ivra::Task<void> {
          co_await async.background_executor().spawn(preview_in_background(job));
          (void)ulvo_office::update_in_window(weak, async, [&](Book& state, Window&, ivra::Context<Book>& c) {
              auto& result = *job->result;
              LOG_INFO(TARGET, "table: import scan: {} columns, broken {}", result.preview.column_kinds.size(), result.preview.broken);
              // False when the result no longer fits the shown import, as when generation 1 comes
              // in after generation 2 has landed; the entry is then unchanged and needs no redraw.
              if (state.dialogs.apply_preview(std::move(result)))
                  c.notify();
          });
      }).detach();
    // Draws the entry as busy straight away, so that Open is disabled until the preview lands.
    cx.notify();
}

void Book::confirm_text_import(ivra::Context<Book>& cx)
{
    // Gives nothing while the import is busy or broken, whatever the button looked like when it
    // was pressed. An entry it does give has already left the slot.
    auto entry = dialogs.take_confirmable_import();
    if (!entry)
        return;
    LOG_INFO(TARGET, "table: imports as {}, {}, quote {}", base::text::encoding_name(entry->encoding), char_text(entry->separator),
        entry->quote ? char_text(*entry->quote) : std::string("none"));
    auto name = ulvo_office::files::display_name(entry->path);
    // The folder is asked for under the id that is next in line, and the id is taken only once the
    // folder is there, so a failure does not use one up.
    auto folder = ulvo_office::files::doc_work_dir(office.work_root, office.next_tab_id);
    if (!folder) {
        // The entry is not put back after this failure: it is reported, and the queue moves on.
        ulvo_office::open::report_open_failure(office, name, folder.error(), cx.app());
        cx.notify();
        show_next_import(cx);
        return;
    }
    auto id = office.take_tab_id();
    auto options = text::import_options(*entry);
    // The open gets the very bytes the previews decoded, not a second read, so a file changed on
    // disk since then still opens as it was shown.
    ulvo_office::OpenSource source { ulvo_office::OpenSource::Import {
        text::import_target(*folder, name),
        entry->bytes,
        ulvo_lok::client::TextImport { .separator = options.separator, .quote = options.quote, .encoding = options.encoding, .column_types = std::move(options.column_kinds) },
    } };
    ulvo_office::open::start_open(*this, id, std::move(source), cx);
    cx.notify();
    show_next_import(cx);
}

std::optional<ivra::ElementBox> Book::book_dialog(Window& window, ivra::Context<Book>& cx)
{
    // Points into the slot, so it holds only while the slot is left alone; drawing changes nothing
    // there except the entry's `keyboard_on_open`.
    auto* entry = dialogs.import_entry();
    if (!entry)
        return std::nullopt;
    using namespace ulvo_ivra_component;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    auto title = t(app, "table.import.title", { { "name", ulvo_office::files::display_name(entry->path) } });

    // Each list is named by its row's label, as a screen reader announces it.
    auto encoding_label = t(app, "table.import.encoding");
    auto separator_label = t(app, "table.import.separator");
    auto quote_label = t(app, "table.import.quote");
    // The list knows an encoding by its enum number written as text, Windows1252 being "6".
    auto encoding = forms::select::Select(named("table-import-encoding"), options::encoding_items())
                        .label(encoding_label)
                        .selected(shared(fmt::format("{}", static_cast<int>(entry->encoding))))
                        .on_change(slot::on_pick(weak, slot::import_encoding_pick<Book>()));
    auto separator = forms::select::Select(named("table-import-separator"), options::separator_items(app))
                         .label(separator_label)
                         .selected(shared(char_text(entry->separator)))
                         .on_change(slot::on_pick(weak, slot::import_separator_pick<Book>()));
    // Having no quote character is a choice of its own: nullopt in the entry, an empty value in
    // the list.
    auto quote = forms::select::Select(named("table-import-quote"), options::quote_items(app))
                     .label(quote_label)
                     .selected(shared(entry->quote ? char_text(*entry->quote) : std::string()))
                     .on_change(slot::on_pick(weak, slot::import_quote_pick<Book>()));
    auto options = data_display::records::DescriptionList()
                       .row(encoding_label, std::move(encoding).render(window, app))
                       .row(separator_label, std::move(separator).render(window, app))
                       .row(quote_label, std::move(quote).render(window, app))
                       .render(window, app);

    auto kinds = options::column_kind_items(app);
    auto columns = div().style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        // Room for each 8 rem column and a 0.5 rem gap: three columns get 25.5 rem, of which they
        // use 25. Before the first preview there are no columns and the width is 0.
        s.size.width = Length::rems(8.5f * static_cast<float>(entry->column_kinds.size()));
    });
    // Ids and pick handlers count columns from 0, the spoken labels from 1: the list with id
    // number 0 is announced as column 1.
    for (std::size_t n = 0; n < entry->column_kinds.size(); ++n) {
        auto select = forms::select::Select(ivra::ElementId::named_integer(ivra::SharedString::from_static("table-import-kind"), n), kinds)
                          .label(t(app, "table.import.kind_of", { { "n", fmt::format("{}", n + 1) } }))
                          .selected(shared(fmt::format("{}", static_cast<int>(entry->column_kinds[n]))))
                          .on_change(slot::on_pick(weak, slot::import_kind_pick<Book>(n)));
        auto column = div().style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
            s.size.width = Length::rems(8);
            s.flex_shrink = 0;
        });
        column = ivra::elements::div::Div(std::move(column).child(std::move(select).render(window, app)));
        // Rows may be shorter than the column count. With three columns, a row of one field gets
        // empty texts in the second and third, so `row[n]` is never read past its end.
        for (auto const& row : entry->preview_rows)
            column = ivra::elements::div::Div(std::move(column).child(ivra::elements::text::Text { shared(n < row.size() ? row[n] : std::string()) }));
        columns = ivra::elements::div::Div(std::move(columns).child(ivra::ElementBox::make(std::move(column))));
    }
    auto preview = layout::scroll::ScrollArea(named("table-import-preview"))
                       .child(ivra::ElementBox::make(std::move(columns)))
                       .style([](StyleRefinement& s) { s.extras().max_size.height = Length::rems(16); })
                       .render(window, app);

    auto close = overlays::dialog::callback(on_book(weak, [](Book& state, Window&, ivra::Context<Book>& c) { state.close_dialog(c); }));
    auto confirm = slot::on_press(weak, slot::import_go<Book>());
    auto dialog = overlays::dialog::Dialog(named("table-import"), title, std::move(close))
                      .child(ivra::ElementBox::make(std::move(options)))
                      .child(ivra::ElementBox::make(std::move(preview)));
    if (entry->broken)
        dialog = overlays::dialog::Dialog(std::move(dialog).child(ivra::ElementBox::make(ivra::elements::text::Text { t(app, "table.import.broken") })));
    // The handles are made here rather than left to the buttons, because the one for Open is also
    // needed below to move the keyboard to it.
    auto stop = [&](char const* id) { return primitives::focus::element_focus_handle(ivra::ElementId::named_child(named(id), ivra::SharedString::from_static("focus")), true, window, app); };
    auto cancel_focus = stop("office-dialog-cancel");
    auto go_focus = stop("table-import-go");
    // The same two conditions that `take_confirmable_import` checks, so the button is enabled just
    // when a confirm would go through.
    bool can_open = !entry->busy && !entry->broken;
    dialog = overlays::dialog::Dialog(std::move(dialog)
                                          .footer_item(actions::dialog_button("office-dialog-cancel", t(app, "office.cancel"), buttons::ButtonVariant::Secondary, {}, false, cancel_focus))
                                          .footer_item(actions::dialog_button("table-import-go", t(app, "table.import.go"), buttons::ButtonVariant::Primary, std::move(confirm), !can_open, go_focus)));
    auto drawn = std::move(dialog).render(window, app);
    // Each import starts with the keyboard on Open once it can be pressed, so that Enter opens the
    // file as guessed; after the dialog took the keyboard, and once, so that Tab goes on from there.
    // An import that follows another in the same frame finds the dialog's focus where the last one
    // left it.
    if (can_open && !entry->keyboard_on_open) {
        // Kept in the entry, so it outlasts this frame and starts out false for the next import.
        // After a new separator is picked, Open goes busy and comes back, but the keyboard stays
        // on the list.
        entry->keyboard_on_open = true;
        window.focus(go_focus, app);
    }
    return marks::marked("table-import", ivra::a11y::Role::Group, title, std::move(drawn));
}

}
