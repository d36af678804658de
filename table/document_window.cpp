#include "table/document_window.h"

#include <array>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <pthread.h>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "base/cast.h"
#include "base/log.h"
#include "components/actions/actions.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "files/save/flow.h"
#include "files/session/session.h"
#include "framework/app/application.h"
#include "framework/app/async_context.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/platform/desktop.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/client/handover.h"
#include "lok/client/locate.h"
#include "lok/client/lok_client.h"
#include "lok/view/actions.h"
#include "lok/view/clip.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"
#include "lok/view/signal.h"
#include "office/files/macros.h"
#include "office/files/names.h"
#include "office/lok/engine.h"
#include "platform/env/env.h"
#include "platform/instance/instance.h"
#include "platform/logging/logging.h"
#include "platform/startup/startup.h"
#include "platform/storage/file_io.h"
#include "table/blank.h"
#include "table/i18n/tables.h"
#include "table/profile.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/opening/opening.h"
#include "ui/run/launch_arguments.h"
#include "ui/run/smoke.h"
#include "ui/run/stalls.h"
#include "ui/run/window_options.h"
#include "ui/settings/current.h"
#include "ui/settings/frame.h"
#include "ui/shell/root.h"
#include "ui/shell/shell.h"
#include "ui/theme/theme.h"
#include "ui/updates/launch_check.h"

namespace ulvo_table {

namespace {

namespace fs = std::filesystem;
using ulvo_lok::client::LokClient;
using ulvo_lok::client::LokDoc;
using ulvo_lok::client::SharedClient;
using ulvo_lok::view::LokView;
using ulvo_platform::AppKind;

constexpr char const* TARGET = "ulvo_table::book";
constexpr AppKind KIND = AppKind::UlvoTable;
// How long a notice stands in the window's title.
constexpr std::chrono::seconds NOTICE_TIME { 15 };

// What the engine start hands the window: the worker (when it started) and the open document, or
// why there is none.
struct Opening {
    SharedClient client;
    base::Result<std::pair<LokDoc, ulvo_lok::view::SizeRead>> document { base::Error::other("no document") };
};

// What the spreadsheet window saves, offers and takes for macros by name.
constexpr std::array<std::string_view, 4> SAVE_FORMATS { "xlsx", "ods", "xls", "fods" };
constexpr std::array<std::string_view, 2> SAVE_AS_FORMATS { "xlsx", "ods" };
constexpr std::array<std::string_view, 2> MACRO_EXTENSIONS { "xlsm", "xltm" };
ulvo_office::files::DocumentProfile const TABLE_PROFILE { SAVE_FORMATS, SAVE_AS_FORMATS, MACRO_EXTENSIONS };

// Told from the file's bytes alone. It reads and scans the whole file, 30-60 ms for a sheet of
// 10 000 rows, so it runs on a thread of its own beside the engine's open, which is longer: in
// front of the open it lengthened every launch by its whole time. Its answer is only logged.
void check_macros(fs::path const& file)
{
    if (auto macros = ulvo_office::files::detect_macros(TABLE_PROFILE, file); !macros)
        LOG_WARN(TARGET, "table: the macro check failed: {}", macros.error().text());
    else if (*macros)
        LOG_INFO(TARGET, "table: {} carries macros", ulvo_office::files::display_name(file));
}

// With the worker the program's start handed over, or one of its own. The window's App takes the
// worker from `begun` as soon as it is there; the engine's check runs here, before the open.
Opening start_engine(fs::path const& file, ulvo_office::lok::StartOptions options, ulvo_lok::protocol::Wanted wanted,
    std::promise<base::Result<ulvo_office::lok::Begun>>& begun)
{
    Opening opening;
    auto started = ulvo_office::lok::begin_engine(KIND, options);
    begun.set_value(started);
    if (!started) {
        opening.document = started.error();
        return opening;
    }
    opening.client = started->worker;
    auto client = opening.client->lock();
    if (auto checked = client->engine_check(); !checked) {
        opening.document = base::Error::other(fmt::format("the document engine did not start: {}", checked.error().text()));
        return opening;
    }
    std::jthread macros([file] { check_macros(file); });
    // A document of a kind the program does not show is refused before the engine loads it.
    auto doc = client->open(file, "", wanted);
    if (!doc) {
        // Said with the file it is about: the user may have named several.
        opening.document = base::Error(doc.error().kind(), fmt::format("{} cannot be opened: {}", file.string(), doc.error().text()));
        return opening;
    }
    auto info = ulvo_lok::view::read_open_info(*client, *doc);
    if (!info) {
        opening.document = info.error();
        return opening;
    }
    opening.document = std::pair { *doc, std::move(*info) };
    return opening;
}

void end_worker(SharedClient const& client)
{
    if (!client)
        return;
    auto held = client->lock();
    if (auto down = held->shutdown(); !down)
        LOG_WARN(TARGET, "table: the worker did not end cleanly: {}", down.error().text());
}

std::string own_format(fs::path const& file)
{
    auto extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

base::Result<std::string> engine_copy(SharedClient const& client, LokDoc const& doc, fs::path const& copy, std::string const& format)
{
    TRY(doc.save_to(*client->lock(), copy, format));
    auto bytes = TRY(ulvo_platform::storage::read_file(copy));
    std::error_code ignored;
    fs::remove(copy, ignored);
    if (!bytes)
        return base::Error::not_found("the engine wrote no copy");
    return std::move(*bytes);
}

ivra::Task<base::Result<std::string>> copy_task(SharedClient client, LokDoc doc, fs::path copy, std::string format)
{
    co_return engine_copy(client, doc, copy, format);
}

// The offset of the frozen split along an axis: the sizes of the indices before the engine's
// state number (its text up to the first character that is no digit).
std::int32_t frozen_offset(std::optional<std::string> const& state, ulvo_lok::sheet::SheetAxis const& axis)
{
    if (!state)
        return 0;
    std::int64_t count = 0;
    auto [end, error] = std::from_chars(state->data(), state->data() + state->size(), count);
    if (error != std::errc {} || count <= 0)
        return 0;
    std::int64_t offset = 0;
    std::int64_t first = 0;
    for (auto const& run : axis.runs()) {
        if (first >= count)
            break;
        auto last = std::min<std::int64_t>(run.last, count - 1);
        offset += (last - first + 1) * run.size;
        first = std::int64_t(run.last) + 1;
    }
    return base::saturating_cast<std::int32_t>(offset);
}

// One clear pixel. Painted while the engine loads, it has the renderer build what the first frame
// with tiles needs: on a software renderer that frame otherwise compiles the image shader and
// clears a new atlas texture (10-20 ms) after the tiles have come. Nothing shows of it.
std::shared_ptr<ivra::RenderImage const> clear_pixel()
{
    auto image = std::make_shared<ivra::RenderImage>();
    image->id = ivra::next_image_id();
    image->frames.push_back(ivra::ImageFrame { std::vector<std::uint8_t>(4, 0), 1, 1 });
    return image;
}

// The platform GL compiles the shaders of the first frames with a compiler that a window whose
// frames then draw with the same programs does not run again; on a software renderer that is most of
// what the program holds (LLVM's code, 40-50 MiB). Half a second after the first tile the first
// screen has settled (its last tiles come within 100 ms): the compiler's pages go back to the page
// cache, and a later frame reads in again what it runs (on llvmpipe 3 MiB of the driver at the first
// frame that draws anew, 5 of LLVM at the first zoom).
ivra::Task<void> release_compiler_pages(ivra::AsyncContext cx)
{
    co_await cx.background_executor().timer(std::chrono::milliseconds(500));
    (void)ivra::platform::gles::GlesRenderer::release_compiler_pages();
}

// A large file takes seconds to open, and a blank page meanwhile looks like a program that hangs:
// past this the window says that the file is opening. An open that answers sooner shows nothing of
// it, so its first frames shape no text.
constexpr auto OPENING_NOTICE_AFTER = std::chrono::milliseconds(500);

ivra::ElementBox opening_notice(fs::path const& file)
{
    auto notice = ivra::elements::div::div().flex().text_color(ivra::hsla(0, 0, 0.5f, 1)).style([](ivra::StyleRefinement& s) {
        s.position = ivra::Position::Absolute;
        s.extras().inset = ivra::Edges<std::optional<ivra::Length>>::all(ivra::Length::pixels(0));
        s.align_items = ivra::AlignItems::Center;
        s.justify_content = ivra::JustifyContent::Center;
    });
    auto text = ivra::SharedString(fmt::format("Opening {}\u2026", file.filename().string()));
    return ivra::ElementBox::make(std::move(notice).child(ivra::ElementBox::make(ivra::elements::text::Text { std::move(text) })));
}

// A document opened before the one shown, still open beside it.
struct Kept {
    fs::path file;
    std::shared_ptr<ulvo_files::session::Session> session;
    ivra::Entity<LokView> view;
    LokDoc doc;
};

base::Result<std::pair<LokDoc, ulvo_lok::view::SizeRead>> open_document(SharedClient const& client, fs::path const& file, ulvo_lok::protocol::Wanted wanted)
{
    std::jthread macros([file] { check_macros(file); });
    auto held = client->lock();
    auto doc = TRY(held->open(file, "", wanted));
    auto info = TRY(ulvo_lok::view::read_open_info(*held, doc));
    return std::pair { doc, std::move(info) };
}

ivra::Task<base::Result<std::pair<LokDoc, ulvo_lok::view::SizeRead>>> open_task(SharedClient client, fs::path file, ulvo_lok::protocol::Wanted wanted)
{
    co_return open_document(client, file, wanted);
}

// The window's state: the shown document's view once the engine has opened it, the marks of the
// background read that gives the view its rows and columns, and the documents to open next.
struct DocumentWindow {
    fs::path file;
    fs::path profile_root;
    ulvo_lok::protocol::Wanted wanted { ulvo_lok::protocol::Wanted::Spreadsheet };
    std::optional<ivra::WindowId> window_id;
    std::shared_ptr<ulvo_files::session::Session> session;
    bool saving { false };
    std::optional<ivra::Entity<LokView>> view;
    bool opening_noticed { false };
    // Held, not detached: a window that closes within the wait ends the wait with it.
    std::optional<ivra::Task<void>> opening_wait;
    // Held for the same reason: a window that quits within the half second ends the timer too.
    std::optional<ivra::Task<void>> compiler_release;
    SharedClient client;
    LokDoc doc;
    bool geometry_in_flight { false };
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> geometry_read_for;
    std::optional<ulvo_lok::sheet::SheetGeometry> axes;
    std::size_t sheets = 0;
    std::vector<ivra::Subscription> subscriptions;
    // Counts the notices shown, so that only the latest one's time takes it away.
    std::uint64_t notices_shown { 0 };
    // Dropped once the view has drawn a tile beside it: a texture is cleared for reuse only when its
    // last picture goes, and this one would keep the first texture's places from ever coming back.
    std::shared_ptr<ivra::RenderImage const> warm_up { clear_pixel() };
    bool compiler_released { false };
    std::vector<Kept> kept;
    // Opened one at a time, in the order they came; the first waits for the engine's start.
    std::deque<fs::path> waiting;
    bool opening { true };
    // The document shown is the new one the program started with, which has no file of its own.
    bool untitled { false };
    // What the window's layout tracks: focus anywhere inside it.
    std::optional<ivra::FocusHandle> shell_focus;

    // The page inside the window's layout.
    ivra::ElementBox in_shell(ivra::elements::div::Div page, ivra::App& app)
    {
        if (!shell_focus)
            shell_focus = app.new_focus_handle();
        auto title = ivra::SharedString(std::string(ulvo_platform::display_name(KIND)));
        return ivra::into_element(ulvo_ui::shell::Shell(std::move(title), *shell_focus).chrome().child(ivra::ElementBox::make(std::move(page))));
    }

    ivra::ElementBox render(ivra::Window& window, ivra::Context<DocumentWindow>& cx)
    {
        // The app's keys work wherever the focus is inside the window. Saving writes the document
        // in its own format: the engine writes a copy into the private profile, and the file is
        // then replaced whole with its bytes.
        auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).flex().key_context("office");
        root.interactivity().reactions().action_listeners.emplace_back(ivra::type_id<office::Save>(),
            std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
                [weak = cx.weak_entity()](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
                    if (phase != ivra::DispatchPhase::Bubble)
                        return;
                    if (auto window = weak.upgrade())
                        app.update_entity(*window, [](DocumentWindow& state, ivra::Context<DocumentWindow>& context) { state.save(context); });
                }));
        if (!view) {
            auto warming = LokView::placeholder(window, [image = warm_up](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) {
                ivra::Bounds<ivra::Pixels> pixel { bounds.origin, { ivra::px(1), ivra::px(1) } };
                if (auto painted = window.paint_image(pixel, pixel, {}, image, 0, false); !painted)
                    LOG_WARN(TARGET, "table: the renderer's warm-up failed: {}", painted.error().text());
            });
            root = std::move(root).child(std::move(warming));
            if (opening_noticed)
                root = std::move(root).child(opening_notice(file));
            return in_shell(std::move(root), cx.app());
        }
        if (warm_up && cx->read(*view).first_tile_drawn)
            window.drop_image(std::exchange(warm_up, nullptr));
        if (!compiler_released && cx->read(*view).first_tile_drawn) {
            compiler_released = true;
            auto async = cx->to_async();
            compiler_release = async.background_executor().spawn(release_compiler_pages(async));
        }
        return in_shell(std::move(root).child(ivra::into_element(*view)), cx.app());
    }

    void show(SharedClient shared, LokDoc opened, ulvo_lok::view::SizeRead info, fs::path const& opened_file, ivra::Context<DocumentWindow>& cx)
    {
        // The newest document is the one shown; the others stay open as they were. Only the first is
        // the new document, when the program was named no file.
        bool fresh = std::exchange(untitled, false);
        if (view) {
            kept.push_back(Kept { file, std::move(session), *view, doc });
            subscriptions.clear();
            view.reset();
            geometry_read_for.reset();
            axes.reset();
            sheets = 0;
        }
        file = opened_file;
        client = std::move(shared);
        doc = opened;
        auto created = LokView::create(client, doc, LokView::Opened { info.size.width, info.size.height, std::move(info.pages), info.size.size_changes },
            std::make_shared<ulvo_lok::view::clip::DesktopClipboard>(), cx.app());
        view = created;
        subscriptions.push_back(cx.subscribe<ulvo_lok::view::Notice>(created, [](DocumentWindow& window, ivra::Entity<LokView> const&, ulvo_lok::view::Notice const& notice, auto& context) {
            LOG_WARN(TARGET, "table: {}", notice.text);
            window.tell(notice.text, context);
        }));
        subscriptions.push_back(cx.subscribe<ulvo_lok::view::StateChanged>(created, [](DocumentWindow& window, ivra::Entity<LokView> const&, ulvo_lok::view::StateChanged const&, auto& context) {
            window.refresh_geometry(context);
            window.refresh_freeze(context);
        }));
        // A read put off while the view was busy goes out once its last tile is in.
        subscriptions.push_back(cx.observe(created, [](DocumentWindow& window, ivra::Entity<LokView> const&, auto& context) { window.refresh_geometry(context); }));
        refresh_geometry(cx);
        if (fresh)
            session.reset();
        else if (auto opened_session = ulvo_files::session::Session::open(file))
            session = std::make_shared<ulvo_files::session::Session>(std::move(*opened_session));
        else
            LOG_WARN(TARGET, "table: {} cannot be saved: {}", file.filename().string(), opened_session.error().text());
        // The document takes the keys from the start.
        if (window_id) {
            auto focus = cx->read(created).focus;
            cx->update_window(*window_id, [&](ivra::Window& window, ivra::App& app) { window.focus(focus, app); });
        }
        if (fresh)
            LOG_INFO(TARGET, "table: showing a new document");
        else
            LOG_INFO(TARGET, "table: showing {}", file.filename().string());
        cx.notify();
        opening = false;
        open_next(cx);
    }

    // A document asked for while the window runs (a later launch's, the desktop's).
    void open_later(fs::path path, ivra::Context<DocumentWindow>& cx)
    {
        waiting.push_back(std::move(path));
        open_next(cx);
    }

    void open_next(ivra::Context<DocumentWindow>& cx)
    {
        if (opening || !client || waiting.empty())
            return;
        opening = true;
        auto path = std::move(waiting.front());
        waiting.pop_front();
        auto async = cx->to_async();
        auto task = [](ivra::WeakEntity<DocumentWindow> weak, SharedClient client, fs::path path, ulvo_lok::protocol::Wanted wanted,
                        ivra::AsyncContext cx) -> ivra::Task<void> {
            auto opened = co_await cx.background_executor().spawn(open_task(client, path, wanted));
            (void)cx.update_entity(weak, [&](DocumentWindow& state, ivra::Context<DocumentWindow>& context) {
                if (opened) {
                    state.show(client, opened->first, std::move(opened->second), path, context);
                    return;
                }
                // The shown document stays; the next one is opened all the same.
                LOG_WARN(TARGET, "table: {} cannot be opened: {}", path.string(), opened.error().text());
                state.opening = false;
                state.open_next(context);
            });
        };
        async.foreground_executor().spawn(task(cx.weak_entity(), client, std::move(path), wanted, async)).detach();
    }

    // The window has no place for messages yet: a notice stands in its title after the program's
    // name until a later one takes its place or its time is over, so that what went wrong shows
    // where the user looks and not in the log alone.
    void tell(std::string const& text, ivra::Context<DocumentWindow>& cx)
    {
        auto shown = ++notices_shown;
        set_title(fmt::format("{} — {}", ulvo_platform::display_name(KIND), text), cx);
        auto async = cx->to_async();
        auto task = [](ivra::WeakEntity<DocumentWindow> weak, std::uint64_t shown, ivra::AsyncContext cx) -> ivra::Task<void> {
            co_await cx.foreground_executor().timer(NOTICE_TIME);
            (void)cx.update_entity(weak, [&](DocumentWindow& state, ivra::Context<DocumentWindow>& context) {
                if (state.notices_shown == shown)
                    state.set_title(std::string(ulvo_platform::display_name(KIND)), context);
            });
        };
        async.foreground_executor().spawn(task(cx.weak_entity(), shown, async)).detach();
    }

    void set_title(std::string const& title, ivra::Context<DocumentWindow>& cx)
    {
        if (window_id)
            cx->update_window(*window_id, [&](ivra::Window& window, ivra::App&) { window.set_window_title(title); });
    }

    void save(ivra::Context<DocumentWindow>& cx)
    {
        if (view && !session && !saving)
            LOG_INFO(TARGET, "table: this document has no file to be saved to");
        if (!view || !session || saving)
            return;
        saving = true;
        auto format = own_format(file);
        auto copy = profile_root / fmt::format("saved.{}", format);
        auto async = cx->to_async();
        auto typed = cx->read(*view).input_count;
        auto task = [](ivra::WeakEntity<DocumentWindow> weak, ivra::WeakEntity<LokView> view, std::uint64_t typed, SharedClient client, LokDoc doc,
                        fs::path copy, std::string format, std::shared_ptr<ulvo_files::session::Session> session, ivra::AsyncContext cx) -> ivra::Task<void> {
            // What the user typed before the save belongs in the file: the copy waits until the
            // engine has taken every input queued so far (a lane that stopped answering holds it
            // no longer than a request would).
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < give_up) {
                auto served = cx.update_entity(view, [](LokView& state, ivra::Context<LokView>&) { return state.served_input; });
                if (!served || *served >= typed)
                    break;
                co_await cx.foreground_executor().timer(std::chrono::milliseconds(5));
            }
            auto bytes = co_await cx.background_executor().spawn(copy_task(std::move(client), doc, std::move(copy), std::move(format)));
            (void)cx.update_entity(weak, [&](DocumentWindow& state, ivra::Context<DocumentWindow>&) { state.finish_save(std::move(bytes), *session); });
        };
        async.foreground_executor().spawn(task(cx.weak_entity(), view->downgrade(), typed, client, doc, std::move(copy), std::move(format), session, async)).detach();
    }

    void finish_save(base::Result<std::string> bytes, ulvo_files::session::Session& saved)
    {
        saving = false;
        if (!bytes) {
            LOG_WARN(TARGET, "table: the engine wrote no copy: {}", bytes.error().text());
            return;
        }
        auto outcome = ulvo_files::save::save_to_path(saved, *bytes);
        if (std::holds_alternative<ulvo_files::save::Saved>(outcome))
            LOG_INFO(TARGET, "table: saved {}", saved.path ? saved.path->filename().string() : std::string());
        else if (auto const* failed = std::get_if<ulvo_files::save::Failed>(&outcome))
            LOG_WARN(TARGET, "table: the save failed: {}", failed->error.text());
        else
            LOG_WARN(TARGET, "table: the save was refused");
    }

    void refresh_geometry(ivra::Context<DocumentWindow>& cx)
    {
        if (!view || doc.kind != ulvo_lok::client::DocumentKind::Spreadsheet || geometry_in_flight)
            return;
        auto const& state = cx->read(*view);
        std::tuple wanted { state.sheet.parts_changes, state.sheet.header_changes, state.stamp.revision };
        if (geometry_read_for == wanted)
            return;
        // The read holds the worker for three requests: while the view still has inputs to send,
        // tiles to fetch or a scrolled screen to ask for, it would come between a key and the
        // tiles that show what it did.
        if (geometry_read_for && state.screen_in_progress())
            return;
        geometry_read_for = wanted;
        geometry_in_flight = true;
        ulvo_lok::view::off::read(cx, client, doc, ulvo_lok::view::off::read_geometry,
            [](DocumentWindow& window, base::Result<ulvo_lok::view::off::Geometry> result, ivra::Context<DocumentWindow>& context) {
                window.geometry_in_flight = false;
                // Read for a document shown before this one.
                if (result && result->stamp.document != window.doc.document) {
                    window.refresh_geometry(context);
                    return;
                }
                if (!result) {
                    LOG_WARN(TARGET, "table: the sheet geometry is unread: {}", result.error().text());
                } else if (window.axes != result->axes || window.sheets != result->parts.parts.size()) {
                    // Every edit reads the geometry again; most leave it as it was, and a frame
                    // for them would only come between the typed character and its tile.
                    window.sheets = result->parts.parts.size();
                    LOG_INFO(TARGET, "table: tab {} has {} sheets", window.doc.document, window.sheets);
                    window.axes = result->axes;
                    context->update_entity(*window.view, [&](LokView& view, ivra::Context<LokView>& view_cx) { view.set_sheet_geometry(result->axes, view_cx); });
                    window.refresh_freeze(context);
                    context.notify();
                }
                window.refresh_geometry(context);
            });
    }

    void refresh_freeze(ivra::Context<DocumentWindow>& cx)
    {
        if (!view || !axes)
            return;
        auto const& state = cx->read(*view);
        ulvo_lok::view::IntPoint split { frozen_offset(state.command_state(".uno:FreezePanesColumn"), axes->columns),
            frozen_offset(state.command_state(".uno:FreezePanesRow"), axes->rows) };
        if (split == state.freeze)
            return;
        cx->update_entity(*view, [&](LokView& view, ivra::Context<LokView>& view_cx) { view.set_frozen(split, view_cx); });
    }
};

// Shows the document once the engine has opened it, or ends the event loop with the reason. The
// engine's start raises `opened` once its answer is in, and this task on the main thread wakes
// from that: a thread of the background executor that waited for the answer cost another
// thread's wake-up (0.2-1.7 ms, now 0.06-0.11) before the document's first requests.
ivra::Task<void> show_when_open(std::shared_future<Opening> opening, std::shared_ptr<ulvo_lok::view::Signal> opened, std::optional<std::string>* failure,
    ivra::WeakEntity<DocumentWindow> window, ivra::AsyncContext cx)
{
    while (opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        co_await opened->wait();
    Opening started = opening.get();
    if (!started.document) {
        *failure = started.document.error().text();
        cx.update([](ivra::App& app) { app.quit(); });
        co_return;
    }
    LokDoc doc = started.document->first;
    ulvo_lok::view::SizeRead info = std::move(started.document->second);
    SharedClient client = started.client;
    (void)cx.update_entity(window, [&](DocumentWindow& state, ivra::Context<DocumentWindow>& context) { state.show(client, doc, std::move(info), state.file, context); });
}

ivra::Task<void> notice_a_long_open(ivra::WeakEntity<DocumentWindow> window, ivra::AsyncContext cx)
{
    co_await cx.background_executor().timer(OPENING_NOTICE_AFTER);
    (void)cx.update_entity(window, [](DocumentWindow& state, ivra::Context<DocumentWindow>& context) {
        if (state.view)
            return;
        state.opening_noticed = true;
        context.notify();
    });
}

// The window's file commands: all but renaming, which has no document of its own to rename yet.
std::vector<ulvo_ui::commands::Command> file_commands()
{
    std::vector<ulvo_ui::commands::Command> commands;
    for (auto const& command : ulvo_ui::commands::COMMANDS)
        if (command.id != "file.rename")
            commands.push_back(command);
    return commands;
}

// Ended from outside (Ctrl+C in a terminal, the session's end, `kill`), the program shuts down as
// when its window closes: the worker is ended and the engine's profile folder goes. The signals are
// blocked from the start, so every thread started later has them blocked too, and one thread of
// its own takes them and raises `ended`.
class EndSignals {
public:
    EndSignals()
    {
        m_set = end_signals();
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        std::thread([set = m_set, raise = ended->raiser()] {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0)
                return;
            LOG_INFO(TARGET, "table: ending on {}", sigabbrev_np(signal) ? sigabbrev_np(signal) : "a signal");
            raise();
        }).detach();
    }
    EndSignals(EndSignals const&) = delete;
    EndSignals& operator=(EndSignals const&) = delete;

    std::shared_ptr<ulvo_lok::view::Signal> ended { std::make_shared<ulvo_lok::view::Signal>() };

private:
    sigset_t m_set;
};

ivra::Task<void> quit_when_ended(std::shared_ptr<ulvo_lok::view::Signal> ended, ivra::AsyncContext cx)
{
    co_await ended->wait();
    cx.update([](ivra::App& app) { app.quit(); });
}

}

// This copy's door for later launches: the one the program's start kept across its exec, else the
// lock taken here; none when another copy runs and took the files.
std::optional<ulvo_platform::instance::door::Door> single_instance(std::vector<std::string> const& paths)
{
    auto adopted = ulvo_platform::instance::adopt_lock(KIND);
    if (!adopted)
        ulvo_platform::startup::fail(KIND, fmt::format("the door for other copies did not open: {}", adopted.error().text()));
    if (*adopted)
        return std::move(*adopted);
    auto taken = ulvo_platform::instance::take_lock(KIND, ulvo_platform::instance::door::Paths(paths.begin(), paths.end()));
    if (!taken)
        ulvo_platform::startup::fail(KIND, taken.error().text());
    if (!*taken)
        return std::nullopt;
    remove_stale_profiles();
    return std::move(**taken);
}

int run_document_window(std::span<char const* const> argv, ulvo_lok::protocol::Wanted wanted)
{
    ulvo_ui::commands::register_actions();
    EndSignals signals;
    auto paths = ulvo_ui::run::launch_arguments(argv);
    if (!paths)
        ulvo_platform::startup::fail(KIND, fmt::format("a launch argument has no place: {}", paths.error().text()));
    auto door = single_instance(*paths);
    if (!door)
        return 0;
    auto listener = ulvo_ui::opening::start_open_listener(*paths, std::move(door));
    if (!listener)
        ulvo_platform::startup::fail(KIND, fmt::format("the door for other copies did not open: {}", listener.error().text()));
    if (auto started = ulvo_platform::logging::start(KIND); !started)
        std::fprintf(stderr, "ulvo-table: no log file: %s\n", started.error().text().c_str());
    // Before the engine's and the window's threads start: it changes the environment.
    auto handed = ulvo_lok::client::take_over();
    ulvo_platform::startup::install_panic_hook(KIND);
    auto profile_root = handed ? base::Result<fs::path>(handed->profile.parent_path()) : make_profile_root();
    if (!profile_root)
        ulvo_platform::startup::fail(KIND, profile_root.error().text());
    auto root = *profile_root;
    // Named no file, the program starts with a new document, from a template of its own in the
    // engine's private folder.
    bool untitled = paths->empty();
    fs::path file = untitled ? fs::path() : fs::path(paths->front());
    if (untitled) {
        auto blank = write_blank(root, text::blank_workbook("Sheet1"));
        if (!blank) {
            remove_profile(root);
            ulvo_platform::startup::fail(KIND, blank.error().text());
        }
        file = *blank;
    }
    // The worker starts while the window opens (or started before, with the program); the window
    // shows the document once it is there.
    std::promise<Opening> promised;
    std::shared_future<Opening> opening = promised.get_future().share();
    std::promise<base::Result<ulvo_office::lok::Begun>> begun_promise;
    auto begun = begun_promise.get_future();
    auto engine_opened = std::make_shared<ulvo_lok::view::Signal>();
    std::jthread engine_start([promised = std::move(promised), begun = std::move(begun_promise), raise = engine_opened->raiser(), file,
                                  options = ulvo_office::lok::StartOptions { root / "profile", std::move(handed) }, wanted]() mutable {
        promised.set_value(start_engine(file, std::move(options), wanted, begun));
        raise();
    });
    auto give_up = [&](SharedClient const& client, std::string const& message) {
        end_worker(client);
        remove_profile(root);
        ulvo_platform::startup::fail(KIND, message);
    };

    auto connected = ivra::platform::connect_desktop();
    if (!connected) {
        auto started = opening.get();
        give_up(started.client, connected.error().text());
    }
    std::shared_ptr<ivra::platform::Platform> platform = std::move(*connected);
    ulvo_ivra_component::register_actions();
    ulvo_lok::view::register_actions();
    auto smoke = ulvo_ui::run::smoke_mode();
    ivra::Application application(platform);
    application.on_open_urls([open = listener->open_sender](std::vector<std::string> urls) { ulvo_ui::opening::open_system_urls(open, urls); });
    std::optional<std::string> failure;
    std::move(application).run([&](ivra::App& app) {
        app.set_global(ulvo_ui::opening::Asked { std::move(listener->open_receiver) });
        // The component library's files, fonts, theme and key tables, before the program's own keys,
        // which are bound after them. Without them the document still works: the failure is logged.
        app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
        if (auto components = ulvo_ivra_component::init(app); !components)
            LOG_ERROR("table", "the component library did not start: {}", components.error().text());
        ulvo_ui::settings::settings_init(KIND, app);
        // The worker is there within the process start; the window does not wait for its check.
        if (auto started = begun.get())
            ulvo_office::lok::attach_engine(KIND, app, std::move(*started));
        ulvo_ui::theme::init_theme(app);
        ulvo_ui::i18n::choose_locale(app, { i18n::en_us(), i18n::zh_cn() });
        ulvo_ui::updates::launch_update_check(KIND, app);
        ulvo_ui::commands::bind_keys(app);
        ulvo_ui::commands::on_quit(app);
        LokView::bind_keys(app);
        auto options = ulvo_ui::run::window_options(KIND, app, 1100, 720);
        if (auto frame = ulvo_ui::settings::frame::load_frame(KIND, app))
            options.bounds = *frame;
        ulvo_ui::run::apply_smoke(options, smoke);
        std::optional<ivra::Entity<DocumentWindow>> window_state;
        auto opened = app.open_window<ulvo_ui::shell::root::Root>(std::move(options), [&](ivra::Window& window, ivra::App& app) {
            window.on_next_frame([smoke](ivra::Window&, ivra::App& app) {
                ulvo_platform::startup::first_frame_drawn();
                if (smoke != ulvo_ui::run::SmokeMode::Ready)
                    return;
                std::printf("ready %s\n", std::string(ulvo_platform::display_name(KIND)).c_str());
                std::fflush(stdout);
                app.quit();
            });
            ulvo_ui::theme::follow_window_appearance(window).detach();
            ulvo_ui::settings::frame::track_window(KIND, window, app);
            window_state = app.new_entity<DocumentWindow>([&](auto&) {
                DocumentWindow state;
                // The first is opened by the engine's start; the rest come after it.
                auto launched = ulvo_ui::opening::launch_files(app);
                state.file = file;
                state.untitled = untitled;
                state.waiting.assign(launched.begin() + std::min<std::size_t>(1, launched.size()), launched.end());
                state.profile_root = root;
                state.wanted = wanted;
                return state;
            });
            ulvo_ui::opening::on_open<DocumentWindow>(app, *window_state,
                [](DocumentWindow& state, ulvo_ui::opening::Path path, ivra::Context<DocumentWindow>& cx) { state.open_later(std::move(path), cx); });
            return ulvo_ui::shell::root::Root::create(KIND, ivra::AnyView::of(*window_state), true, file_commands(), {}, window, app);
        });
        if (!opened) {
            failure = fmt::format("the window did not open: {}", opened.error().text());
            app.quit();
            return;
        }
        app.update_entity(*window_state, [&](DocumentWindow& state, auto&) { state.window_id = opened->id(); });
        ulvo_ui::opening::pump_hand_overs(std::move(listener->hand_overs), listener->open_sender, *opened, app);
        app.on_window_closed([](ivra::App& app, ivra::WindowId) { app.quit(); }).detach();
        if (ulvo_platform::env::flag_var("ULVO_STALLS") == true)
            ulvo_ui::run::watch_stalls(app);
        app.foreground_executor().spawn(quit_when_ended(signals.ended, app.to_async())).detach();
        app.foreground_executor().spawn(show_when_open(opening, engine_opened, &failure, window_state->downgrade(), app.to_async())).detach();
        app.update_entity(*window_state, [&](DocumentWindow& state, auto&) {
            state.opening_wait = app.foreground_executor().spawn(notice_a_long_open(window_state->downgrade(), app.to_async()));
        });
        if (smoke == ulvo_ui::run::SmokeMode::Off)
            app.activate(true);
        LOG_INFO("ulvo_ui::run", "{} window open", ulvo_platform::display_name(KIND));
    });
    // The engine start may still run when the window closed early: it is waited for and ended.
    auto kept = opening.get().client;
    if (failure)
        give_up(kept, *failure);
    end_worker(kept);
    remove_profile(root);
    return 0;
}

}
