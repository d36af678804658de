#include "lok/worker/requests/documents.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/wipe.h"
#include "lok/protocol/file_url.h"
#include "lok/worker/clock.h"
#include "lok/worker/dispatch.h"
#include "lok/worker/filter_options.h"
#include "lok/worker/load_guard.h"
#include "lok/worker/model/model.h"
#include "lok/worker/requests/slides.h"
#include "lok/worker/text_module.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

using namespace protocol;

constexpr char const* TARGET = "ulvo_lok::worker";
constexpr std::int32_t SPREADSHEET = 1;
constexpr std::int32_t PROBE_SIDE = 64;
constexpr std::int32_t PROBE_TWIPS = 3000;
constexpr std::uint8_t PROBE_FILL = 0xAB;

std::string load_options(std::string_view extra)
{
    if (extra.empty())
        return DEFAULT_LOAD_OPTIONS;
    return fmt::format("{},{}", DEFAULT_LOAD_OPTIONS, extra);
}

// The engine's answer to a load that gave no document, whatever the reason.
constexpr std::string_view EMPTY_REFERENCE = "loadComponentFromURL returned an empty reference";

// The path a "file://" URL names, its %XX escapes undone; none for other URLs.
std::optional<std::string> local_path(std::string_view url)
{
    constexpr std::string_view SCHEME = "file://";
    if (!url.starts_with(SCHEME))
        return std::nullopt;
    url.remove_prefix(SCHEME.size());
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        int high = i + 2 < url.size() && url[i] == '%' ? base::hex_digit(url[i + 1]) : -1;
        int low = high >= 0 ? base::hex_digit(url[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

// The password is cleared from the engine's hand-off slot on every way out of the load.
base::Result<ffi::Office::Loaded> load_with_password(Worker& worker, std::string_view url, std::string_view password,
    std::string_view options)
{
    std::optional<std::string> armed;
    if (!password.empty())
        armed.emplace(password);
    (void)worker.password().set_pending(std::move(armed));
    if (armed)
        base::wipe(*armed);
    worker.language_registry().hold();
    // A question the load asks in a dialog (whether to repair a damaged package, and then that it
    // cannot be opened) waits in the engine's loop for an answer nobody can give: the document's
    // callback, through which the worker closes the engine's dialogs, is set only once the load has
    // returned. Each such dialog is cancelled from the poll that waits for it, so the repair is
    // declined and the load fails at once. Batching every load would decline it as well, but a
    // batched load asks no password and finds no lock, and the document's dialogs stay shut after.
    worker.set_during_load([&worker, url] {
        auto cancelled = model::cancel_open_dialogs(worker.office());
        if (!cancelled) {
            LOG_WARN(TARGET, "lok-worker: the dialogs of the load of {} are not answered: {}", url, cancelled.error());
            return;
        }
        for (auto const& title : *cancelled)
            LOG_WARN(TARGET, "lok-worker: the load of {} asked a question in the dialog {}; cancelled", url, debug_quoted(title, '"'));
    });
    auto loaded = worker.office().load_document(url, options);
    worker.set_during_load({});
    bool asked = worker.password().set_pending(std::nullopt);
    if (!loaded && asked)
        return base::Error::other("the document needs its password");
    return loaded;
}

// The engine's focused paragraph feeds the accessibility state only; an engine that has none must
// not cost the user the document.
void enable_accessibility(Worker& worker, std::uint64_t id, ffi::Document& document)
{
    document.set_accessibility_state(document.view(), true);
    auto paragraph = document.a11y_focused_paragraph();
    if (!paragraph) {
        LOG_INFO(TARGET, "lok-worker: document {} opens without accessibility focus: {}", id, paragraph.error());
        return;
    }
    worker.events().inject_a11y_focus(id, *paragraph);
}

void withdraw(Worker& worker, std::uint64_t id, ffi::Document& document)
{
    worker.events().unregister_document(id, document);
    worker.revisions().forget(id);
    forget_layers(id);
}

ulvo_ipc::Payload doc_id_type_reply(std::uint64_t id, std::int32_t type)
{
    return ulvo_ipc::put_u64(ulvo_ipc::put_u64({}, id), ulvo_ipc::from_i32(type));
}

base::Result<std::int32_t> doc_type(Worker& worker, std::uint64_t id)
{
    return with_document(worker.docs(), id, [](DocEntry& entry) -> base::Result<std::int32_t> { return entry.document.type(); });
}

base::Result<char32_t> read_scalar(ulvo_ipc::PayloadReader& payload, std::string_view name)
{
    auto value = TRY(payload.u64());
    if (!is_scalar_value(value))
        return bad_option(name);
    return static_cast<char32_t>(value);
}

// This engine fails every CSV export whose options name the sheet to export (the twelfth piece),
// whatever the sheet; without that piece and the ones after it, which only repeat the engine's
// defaults, it writes the same text.
std::string engine_csv_export_options(std::string const& options)
{
    std::size_t at = 0;
    for (int piece = 0; piece < 11 && at != std::string::npos; ++piece)
        at = options.find(',', at == 0 ? 0 : at + 1);
    return at == std::string::npos ? options : options.substr(0, at);
}

std::string char_text(char32_t c)
{
    std::string text;
    base::append_utf8(text, c);
    return text;
}

}

std::uint64_t count_red_pixels(std::span<std::uint8_t const> pixels)
{
    std::uint64_t count = 0;
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        if (pixels[i + 2] >= 201 && pixels[i + 1] < 80 && pixels[i] < 80)
            ++count;
    }
    return count;
}

base::Result<std::string> pdf_filter_options(std::uint64_t first_page, std::uint64_t last_page, bool notes_in_margin,
    bool tracked_changes, std::uint64_t handouts)
{
    auto flag = [](bool on) { return nlohmann::json { { "type", "boolean" }, { "value", on ? "true" : "false" } }; };
    nlohmann::json options {
        { "ExportNotes", flag(false) },
        { "ExportNotesInMargin", flag(notes_in_margin) },
        { "ExportTrackedChanges", flag(tracked_changes) },
    };
    if (handouts != 0)
        options["ExportHandouts"] = { { "type", "long" }, { "value", std::to_string(handouts) } };
    if (first_page != 0) {
        if (last_page < first_page)
            return base::Error::invalid_input("a page range ends first");
        options["PageRange"] = { { "type", "string" }, { "value", fmt::format("{}-{}", first_page, last_page) } };
    }
    return options.dump();
}

std::string debug_quoted(std::string_view text, char quote)
{
    std::string out(1, quote);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == quote || c == '\\')
            out += fmt::format("\\{}", c);
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\0')
            out += "\\0";
        else if (byte < 0x20 || byte == 0x7F)
            out += fmt::format("\\u{{{:x}}}", byte);
        else
            out += c;
    }
    out += quote;
    return out;
}

base::Result<std::optional<std::uint64_t>> check_file_to_open(std::string_view url)
{
    auto path = local_path(url);
    if (!path)
        return std::nullopt;
    int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return base::Error::not_found(NOT_FOUND);
        case EACCES:
        case EPERM:
            return base::Error::permission_denied(UNREADABLE);
        default:
            return base::Error::from_errno(errno);
        }
    }
    struct stat info { };
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        return base::Error::invalid_input(NOT_A_FILE);
    return static_cast<std::uint64_t>(info.st_size);
}

namespace {

// The engine reports the selection's figures only when its status timer first runs, 300 ms and
// more after the load, which left the status bar the last thing of the first screen to change; read
// now, they come with the open's own snapshot. The engine's later report of the same text changes
// nothing.
void announce_figures(Worker& worker, std::uint64_t id, std::string_view url)
{
    constexpr std::string_view FIGURES = ".uno:StateTableCell";
    auto figures = model::command_text(worker.office(), url, FIGURES);
    if (!figures) {
        LOG_WARN(TARGET, "lok-worker: the selection's figures were not read: {}", figures.error().text());
        return;
    }
    if (!*figures) {
        LOG_DEBUG(TARGET, "lok-worker: no selection figures for {} yet", url);
        return;
    }
    LOG_DEBUG(TARGET, "lok-worker: the selection's figures at the open: {}", **figures);
    worker.events().apply_callback(id, LOK_CALLBACK_STATE_CHANGED, fmt::format("{}={}", FIGURES, **figures));
}

// The engine never reports whether the document calculates by itself: the snapshot carries the
// document's own setting from the open on.
void announce_calculation(Worker& worker, std::uint64_t id, std::string_view url)
{
    auto state = model::automatic_calculation(worker.office(), url);
    if (!state) {
        LOG_WARN(TARGET, "lok-worker: the calculation setting was not read: {}", state.error().text());
        return;
    }
    if (*state)
        worker.events().apply_callback(id, LOK_CALLBACK_STATE_CHANGED, fmt::format("{}={}", model::AUTOMATIC_CALCULATION, **state));
}

}

base::Result<std::uint64_t> open_document(Worker& worker, std::string_view url, std::string_view password,
    std::string_view extra_options, Wanted wanted)
{
    // A later launch's file is measured from here: what came before is the hand-over's.
    stamp("opening");
    if (password.find('\0') != std::string_view::npos)
        return base::Error::invalid_input("a password with NUL");
    auto file_bytes = TRY(check_file_to_open(url));
    auto limit = load_memory_limit(load_budget(), file_bytes, worker.loads().held_since_engine_up());
    LoadGuard guard(worker, worker.request_in_service(), url, limit);

    auto detected = TRY(model::detect_type(worker.office(), url));
    if (!detected)
        return base::Error::invalid_data(UNREADABLE_FORMAT);
    if (wanted == Wanted::Spreadsheet && detected->service != model::SPREADSHEET_SERVICE) {
        // Text is what the engine makes of bytes no format claims: random ones, a cut package.
        bool any_bytes = detected->type == "generic_Text";
        return base::Error::invalid_data(any_bytes ? UNREADABLE_FORMAT : NOT_A_SHEET);
    }
    std::string options = load_options(extra_options);
    // Inside the kit the engine asks what it cannot decide in a dialog nobody can answer: a filter
    // its options even when they are given, a package it finds damaged whether to repair it. In
    // batch mode it takes its defaults (or the given options) and refuses what it would have asked
    // about, but it then asks no password or lock question either, and the document's own dialogs
    // stay shut. So the load is batched where the filter would ask, or where the detection found
    // no format of its own in the bytes (a cut package is text to it), which ask neither question.
    bool text = detected->type == "generic_Text";
    if ((detected->asks_options || text) && extra_options.find("Batch=") == std::string_view::npos)
        options += ",Batch=true";

    auto loaded = load_with_password(worker, url, password, options);
    if (!loaded && loaded.error().text() == EMPTY_REFERENCE)
        return base::Error::invalid_data(UNREADABLE_FORMAT);
    TRY(loaded);
    stamp("document loaded");
    auto document = loaded->document;

    auto id = worker.revisions().new_document_id();
    worker.events().register_document(id, document);
    stamp("ready to paint");
    // Nothing on the first screen needs it, and it costs that screen 8-23 ms. Only this thread
    // closes documents, so the one found stays open; the events lock is not taken under the docs lock.
    worker.after_requests([&worker, id] {
        auto found = with_document(worker.docs(), id, [](DocEntry& entry) -> base::Result<ffi::Document> { return entry.document; });
        if (found)
            enable_accessibility(worker, id, *found);
    });
    worker.after_requests([&worker] { worker.language_registry().release(); });
    worker.after_requests([] { (void)drop_started_once_pages(); });
    if (auto paginated = document.post_uno_command(".uno:Repaginate", std::nullopt, false); !paginated) {
        withdraw(worker, id, document);
        document.destroy();
        return paginated.error();
    }
    if (document.type() == SPREADSHEET) {
        document.set_client_zoom(SHEET_TILE_PIXELS, SHEET_TILE_TWIPS);
        worker.events().set_client_zoom(id, SHEET_TILE_PIXELS, SHEET_TILE_TWIPS);
        announce_figures(worker, id, url);
        announce_calculation(worker, id, url);
    }

    {
        auto table = worker.docs().lock();
        if (auto old = table->find(id); old != table->end())
            old->second.document.destroy();
        table->insert_or_assign(id, DocEntry { document, loaded->view, {} });
        LOG_INFO(TARGET, "lok-worker: {} documents open", table->size());
    }
    LOG_INFO(TARGET, "lok-worker: loaded {}, filter options {}", url, debug_quoted(extra_options, '"'));
    return id;
}

void close_document(Worker& worker, std::uint64_t id)
{
    auto table = worker.docs().lock();
    if (auto found = table->find(id); found != table->end()) {
        auto document = found->second.document;
        worker.events().unregister_document(id, document);
        table->erase(found);
        document.destroy();
    }
    worker.revisions().forget(id);
    forget_layers(id);
    LOG_INFO(TARGET, "lok-worker: {} documents open", table->size());
}

base::Result<Reply> serve_open(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto url = TRY(payload.text());
    // Read in place, so the one copy of the password is the one wiped.
    auto password = payload.text();
    if (!password)
        return password.error();
    // Older programs send no third field: any kind of document is taken.
    auto wanted = Wanted::Any;
    if (payload.rest().size() >= 8) {
        auto value = payload.u64().value_or(0);
        if (value > static_cast<std::uint64_t>(Wanted::Spreadsheet)) {
            base::wipe(*password);
            return bad_option("kind");
        }
        wanted = static_cast<Wanted>(value);
    }
    auto opened = open_document(worker, url, *password, {}, wanted);
    base::wipe(*password);
    auto id = TRY(std::move(opened));
    return doc_id_type_reply(id, TRY(doc_type(worker, id)));
}

namespace {

// The engine's type detection gives text to the sheet filter by its name alone: a .csv, .tsv or
// .tab file (any case) becomes a sheet, a .txt or any other name Writer's text.
bool named_as_sheet_text(std::string_view path)
{
    auto name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == "csv" || extension == "tsv" || extension == "tab";
}

// A second name for a text file whose own name the detection would not take as a sheet's, ending
// in .csv, beside it for as long as the load runs. The kit takes no filter name from its load
// options, so the name is how the sheet filter is chosen.
class SheetTextName {
public:
    explicit SheetTextName(std::string path)
        : m_path(std::move(path) + ".sheet.csv")
    {
    }
    SheetTextName(SheetTextName const&) = delete;
    SheetTextName& operator=(SheetTextName const&) = delete;
    ~SheetTextName()
    {
        if (m_linked)
            ::unlink(m_path.c_str());
    }
    base::Result<void> link(std::string const& target)
    {
        if (::link(target.c_str(), m_path.c_str()) != 0)
            return base::Error::from_errno(errno, fmt::format("cannot give {} a name the sheet filter takes", target));
        m_linked = true;
        return {};
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
    bool m_linked { false };
};

}

base::Result<Reply> serve_open_text(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto url = TRY(payload.text());
    auto separator = TRY(read_scalar(payload, "separator"));
    auto quote_value = TRY(payload.u64());
    std::optional<char32_t> quote;
    if (quote_value != 0) {
        if (!is_scalar_value(quote_value))
            return bad_option("quote");
        quote = static_cast<char32_t>(quote_value);
    }
    auto encoding = TRY(payload.u64());
    if (encoding > LAST_ENCODING)
        return bad_option("encoding");
    auto count = TRY(payload.u64());
    auto kinds = TRY(read_column_kinds(payload, count));

    auto options = csv_import_options(separator, quote, static_cast<std::uint8_t>(encoding), kinds);
    // This engine takes no filter name from the load options: the text would reach the filter as
    // its first option and shift every other. Without "Batch" the load waits for an import dialog
    // that never comes.
    std::string load_url(url);
    std::optional<SheetTextName> name;
    if (auto path = local_path(url); path && !named_as_sheet_text(*path) && check_file_to_open(url)) {
        name.emplace(*path);
        TRY(name->link(*path));
        load_url = path_to_file_url(name->path());
    }
    auto id = TRY(open_document(worker, load_url, {}, fmt::format("Batch=true,{}", options)));
    auto type = TRY(doc_type(worker, id));
    if (type != SPREADSHEET) {
        close_document(worker, id);
        return base::Error::other(fmt::format("the text loaded as kind {}, not a sheet", type));
    }
    return doc_id_type_reply(id, type);
}

base::Result<Reply> serve_probe(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto url = TRY(payload.text());
    worker.language_registry().hold();
    auto loaded = TRY(worker.office().load_document(url, DEFAULT_LOAD_OPTIONS));
    worker.after_requests([&worker] { worker.language_registry().release(); });
    worker.after_requests([] { (void)drop_text_module_pages(); });
    std::vector<std::uint8_t> pixels(PROBE_SIDE * PROBE_SIDE * 4, PROBE_FILL);
    loaded.document.paint_origin_tile(pixels, PROBE_SIDE, PROBE_TWIPS);
    loaded.document.destroy();
    auto count = count_red_pixels(pixels);
    LOG_INFO(TARGET, "lok-worker: tile self-check found {} red pixels", count);
    return ulvo_ipc::put_u64({}, count);
}

namespace {

base::Result<model::StoreKind> store_kind(std::string_view option)
{
    if (option.empty())
        return model::StoreKind::Copy;
    if (option == "TakeOwnership")
        return model::StoreKind::Own;
    if (option == "ReadBack")
        return model::StoreKind::ReadBack;
    return base::Error::invalid_input("unknown save option");
}

}

base::Result<Reply> serve_save_as(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto url = TRY(payload.text());
    auto format = TRY(payload.text());
    auto option = TRY(payload.text());
    auto kind = TRY(store_kind(option));
    TRY(with_document(worker.docs(), id, [&](DocEntry& entry) -> base::Result<void> {
        // Never in the clear when it came with a password.
        if (TRY(model::store_encrypted(worker.office(), url, format, kind)))
            return {};
        if (kind == model::StoreKind::ReadBack && TRY(model::store_copy_to_read(worker.office(), url, format)))
            return {};
        // The file the engine takes as its own is the program's work copy, which the program reads
        // back and writes to the user's file with a flush of its own: the engine's flush of the
        // copy would only be waited for.
        return entry.document.save_as(url, format, kind == model::StoreKind::Own ? "TakeOwnership,NoFileSync" : "");
    }));
    LOG_INFO(TARGET, "lok-worker: saved as {} to {} ({})", format, url, option);
    return ulvo_ipc::Payload {};
}

base::Result<Reply> serve_export_pdf(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto path = TRY(payload.text());
    auto first = TRY(payload.u64());
    auto last = TRY(payload.u64());
    bool notes_in_margin = TRY(payload.u64()) != 0;
    bool tracked_changes = TRY(payload.u64()) != 0;
    auto handouts = TRY(payload.u64());
    auto options = TRY(pdf_filter_options(first, last, notes_in_margin, tracked_changes, handouts));
    TRY(with_document(worker.docs(), id, [&](DocEntry& entry) { return entry.document.save_as(path, "pdf", options); }));
    LOG_INFO(TARGET, "lok-worker: exported PDF pages {}-{}, comments {}, changes {}, handouts {}", first, last,
        notes_in_margin, tracked_changes, handouts);
    return ulvo_ipc::Payload {};
}

base::Result<Reply> serve_save_csv(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto path = TRY(payload.text());
    auto separator = TRY(read_scalar(payload, "separator"));
    auto options = engine_csv_export_options(csv_export_options(separator));
    TRY(with_document(worker.docs(), id, [&](DocEntry& entry) { return entry.document.save_as(path, "csv", options); }));
    LOG_INFO("ulvo_lok::worker::text", "lok-worker: exported text split by {}", debug_quoted(char_text(separator), '\''));
    return ulvo_ipc::Payload {};
}

base::Result<Reply> serve_close(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    close_document(worker, TRY(payload.u64()));
    return ulvo_ipc::Payload {};
}

}
