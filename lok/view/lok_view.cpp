/*
 * Holds a view's state on the main thread and joins it to the engine through queues. User input is
 * checked, numbered and sent to the lane, which serves it on a background executor; its results
 * come back through a separate foreground task. Engine snapshots take another path: the feed task
 * polls for them, reads the size again when its count moved, and applies both to the view in one
 * update. Input results and snapshots both raise the stamp's revision, so neither may assume that
 * it arrives first.
 */
#include "lok/view/lok_view.h"

#include <algorithm>

#include "base/cast.h"
#include "base/fatal.h"
#include "base/log.h"
#include "framework/app/async_context.h"
#include "lok/commands/arguments.h"
#include "lok/view/clip.h"
#include "lok/view/signal.h"

namespace ulvo_lok::view {

namespace {

constexpr char const* TARGET = "ulvo_lok::view";
constexpr char const* BORDERS_TARGET = "ulvo_lok::view::borders";
constexpr char const* INPUT_TARGET = "ulvo_lok::view::input";
constexpr char const* CLOCK_TARGET = "ulvo_lok::view::clock";

// Takes the engine by value, so the coroutine frame keeps it alive while the read runs on a
// background thread.
ivra::Task<base::Result<SizeRead>> read_size(std::shared_ptr<ViewEngine> engine)
{
    co_return engine->read_size();
}

// A document too large for 32-bit twips gets the largest value instead of wrapping to a negative
// size.
std::int32_t saturate_size(std::uint64_t value)
{
    return base::saturating_cast<std::int32_t>(value);
}

}

// Only stores the sending ends; the tasks at the other ends are started by create, so a view built
// directly has nobody serving its queues.
LokView::LokView(client::LokDoc stamp_, ivra::FocusHandle focus_, base::Sender<QueuedInput> inputs, base::Sender<TileRequest> requests)
    : stamp(stamp_)
    , focus(std::move(focus_))
    , m_inputs(std::move(inputs))
    , m_tile_requests(std::move(requests))
{
}

LokView::~LokView() = default;

ivra::Entity<LokView> LokView::create(std::shared_ptr<ViewEngine> engine, std::shared_ptr<client::Feed> feed, client::LokDoc stamp,
    Opened opened, ivra::App& app)
{
    return app.new_entity<LokView>([&](ivra::Context<LokView>& cx) {
        LOG_INFO(TARGET, "lok: {} pages", opened.pages.size());
        auto [input_sender, input_receiver] = base::channel<QueuedInput>();
        auto [request_sender, request_receiver] = base::channel<TileRequest>();
        auto [result_sender, result_receiver] = base::channel<LaneResult>();
        auto async = app.to_async();
        // The lane owns the only result sender. When the view goes, its input and request senders
        // go too, the lane sees the disconnect and returns, and the closed results then end
        // result_task. That is why both can be detached.
        async.background_executor()
            .spawn(lane(engine, std::move(input_receiver), std::move(request_receiver), std::move(result_sender), async.foreground_executor().scheduler()))
            .detach();
        async.foreground_executor().spawn(result_task(cx.weak_entity(), std::move(result_receiver), async)).detach();
        LokView view(stamp, app.new_focus_handle().tab_stop(true), std::move(input_sender), std::move(request_sender));
        view.doc_width = saturate_size(opened.width);
        view.doc_height = saturate_size(opened.height);
        view.pages = std::move(opened.pages);
        view.m_clock = async.foreground_executor().scheduler()->clock();
        view.m_feed_task = async.foreground_executor().spawn(
            feed_task(cx.weak_entity(), std::move(feed), std::move(engine), stamp.document, opened.size_changes, async));
        return view;
    });
}

ivra::Entity<LokView> LokView::create(client::SharedClient const& client, client::LokDoc stamp, Opened opened,
    std::shared_ptr<clip::SystemClipboard> clipboard, ivra::App& app)
{
    // The client's lock is held for this statement only and is released before client_engine runs.
    std::shared_ptr<client::Feed> feed = client->lock()->feed();
    return create(client_engine(client, stamp, std::move(clipboard)), std::move(feed), stamp, std::move(opened), app);
}

// Turns feed snapshots into view updates, one at a time and in order. The size read is awaited
// before the snapshot is applied, so a snapshot never shows with a size older than the one it
// announced.
ivra::Task<void> LokView::feed_task(ivra::WeakEntity<LokView> view, std::shared_ptr<client::Feed> feed, std::shared_ptr<ViewEngine> engine,
    std::uint64_t document, std::optional<std::uint64_t> opened_size_changes, ivra::AsyncContext cx)
{
    auto signal = std::make_shared<Signal>();
    client::Waker waker = signal->raiser();
    std::uint64_t last_seq = 0;
    // The size and pages the view was made with stand until the count moves past theirs: the
    // first snapshot comes right after the window's own read, and a read of its own would hold the
    // worker while the first tiles wait.
    std::optional<std::uint64_t> last_size_changes = opened_size_changes;
    for (;;) {
        // An empty answer means nothing newer than last_seq yet; the waker passed here raises the
        // signal awaited below.
        auto polled = feed->poll(document, last_seq, waker);
        if (!polled) {
            co_await signal->wait();
            continue;
        }
        // An error ends the watch for good: the user gets one notice, and the view stays as the
        // last snapshot left it.
        if (!*polled) {
            auto const& error = polled->error();
            LOG_ERROR(TARGET, "lok: event watch ends: {}", error.text());
            auto text = fmt::format("the document engine stopped: {}", error.text());
            auto told = cx.update_entity(view, [&](LokView&, ivra::Context<LokView>& context) { context.emit(Notice { text }); });
            if (!told)
                LOG_INFO(TARGET, "lok: the view went first");
            co_return;
        }
        auto snapshot = std::move(**polled);
        last_seq = snapshot.seq;
        std::optional<base::Result<SizeRead>> size;
        // Opened at count 3, a snapshot with 3 reads nothing and one with 4 reads once. With no
        // opening count the first snapshot always reads. The count is stored before the read, so a
        // failed read is not tried again until the count moves.
        if (!last_size_changes || *last_size_changes != snapshot.size_changes) {
            last_size_changes = snapshot.size_changes;
            size = co_await cx.background_executor().spawn(read_size(engine));
        }
        auto applied = cx.update_entity(view, [&](LokView& state, ivra::Context<LokView>& context) {
            state.apply_state(std::move(snapshot), std::move(size), context);
        });
        // The view may have gone while the size was being read; the weak handle then fails and the
        // task ends.
        if (!applied)
            co_return;
    }
}

void LokView::apply_size(SizeRead const& read)
{
    auto width = saturate_size(read.size.width);
    auto height = saturate_size(read.size.height);
    // The engine's size is in its own scale. With sheet geometry, each axis is mapped back to its
    // sheet position at the engine's pixels per twip, then out again at the view's p(). The checks
    // for at least 1 keep the division from zero.
    if (read.size.tile_pixels >= 1 && read.size.tile_twips >= 1 && sheet_geometry) {
        double engine_p = double(read.size.tile_pixels) / double(read.size.tile_twips);
        width = sheet_geometry->columns.to_rendered(sheet_geometry->columns.from_rendered(width, engine_p), p());
        height = sheet_geometry->rows.to_rendered(sheet_geometry->rows.from_rendered(height, engine_p), p());
    }
    doc_width = width;
    doc_height = height;
    if (read.pages.size() != pages.size())
        LOG_INFO(TARGET, "lok: {} pages", read.pages.size());
    pages = read.pages;
    // A document that shrank can leave the old scroll offset past its end.
    clamp_scroll();
}

void LokView::apply_state(protocol::DocSnapshot snapshot, std::optional<base::Result<SizeRead>> size, ivra::Context<LokView>& cx)
{
    // The result of an input may already have raised the revision beyond this snapshot's, so it
    // must never go back.
    stamp.revision = std::max(stamp.revision, snapshot.revision);
    reported_revision = std::max(reported_revision, snapshot.revision);
    // The size goes first: the reveals below scroll within the new extent. After a failed read the
    // old size stands.
    if (size) {
        if (*size)
            apply_size(**size);
        else
            LOG_WARN(TARGET, "lok: document size lost: {}", size->error().text());
    }
    // Compared before the new cursor is stored below. While the pointer is down the view does not
    // scroll, since that would move the document under a drag.
    if (snapshot.cursor != cursor) {
        ++cursor_changes;
        if (snapshot.cursor && viewport_height > 0 && !pointer_down)
            scroll_to_reveal(*snapshot.cursor);
    }
    if (snapshot.sheet.cell_cursor && snapshot.sheet.cell_cursor != sheet.cell_cursor && viewport_height > 0 && !pointer_down)
        scroll_to_reveal(*snapshot.sheet.cell_cursor);
    // Reveals a graphic only when a selection appears, not when an existing one moves or is
    // resized.
    if (snapshot.graphic_selection && !graphic_selection && viewport_height > 0)
        scroll_to_reveal(*snapshot.graphic_selection);
    cursor = snapshot.cursor;
    graphic_selection = snapshot.graphic_selection;
    cursor_visible = snapshot.cursor_visible;
    if (!snapshot.mouse_pointer.empty())
        pointer = cursor_for_pointer(snapshot.mouse_pointer);
    text_selection = std::move(snapshot.text_selection);
    if (snapshot.sheet.function_list != sheet.function_list)
        function_pick = 0;
    // The typing benchmark times the moved cell cursor on screen from the engine's report of it.
    if (snapshot.sheet.cell_cursor_at != sheet.cell_cursor_at)
        LOG_DEBUG(CLOCK_TARGET, "lok: cell cursor reported at {} us", snapshot.sheet.cell_cursor_at / 1000);
    sheet = std::move(snapshot.sheet);
    // A table already taken from a later revision is kept: with 12 stored, a snapshot at 11
    // changes nothing here, while another at 12 replaces it.
    if (snapshot.revision < table_read_revision) {
        LOG_DEBUG(BORDERS_TARGET, "lok: table read at {} is older than {}", snapshot.revision, table_read_revision);
    } else {
        table_read_revision = snapshot.revision;
        table = std::move(snapshot.table);
        table_stamp = stamp;
        // The stamp can be ahead of this snapshot, say 15 against 14. The table describes 14, so
        // its stamp must say 14.
        table_stamp.revision = snapshot.revision;
        if (!table)
            border_hover.reset();
    }
    tracked_count = snapshot.comment_changes;
    search_count = snapshot.search_changes;
    search_results = std::move(snapshot.search_results);
    search_cells = snapshot.search_cells;
    search_place = snapshot.search_place;
    fonts_missing = std::move(snapshot.fonts_missing);
    // A snapshot without a menu leaves the last one in place; the states are replaced only
    // together with their menu.
    if (snapshot.context_menu) {
        context_menu = std::move(snapshot.context_menu);
        context_menu_states = std::move(snapshot.menu_states);
    }
    for (auto& notice : snapshot.notices)
        cx.emit(Notice { std::move(notice) });
    numbers = std::move(snapshot.ruler_tabs);
    // Snapshots carry changes, not the full set, so commands they don't name keep their earlier
    // state.
    for (auto& change : snapshot.state_changes)
        commands.insert_or_assign(std::move(change.command), std::move(change.state));
    for (auto const& notice : snapshot.window_notices)
        cx.emit(Notice { fmt::format("the kernel opened a dialog Ulvo closed: {}", notice) });
    cx.emit(StateChanged {});
    // invalidate stores the new count, so a repeated snapshot with the same count and no areas
    // marks no tile stale.
    if (snapshot.invalidations != invalidation_count || snapshot.invalidate_all || !snapshot.invalid_rects.empty())
        invalidate(snapshot);
    cx.notify();
}

QueuedInput LokView::numbered(ViewInput input)
{
    auto number = ++input_count;
    auto queued_at = std::chrono::steady_clock::now();
    last_input_at = m_clock ? m_clock->now() : queued_at;
    if (is_edit(input)) {
        last_edit_input = number;
        // Only the first edit of a burst starts the clock; edits made while it runs are measured
        // from that first one. It is idle again once the landed tile is drawn or the edit's
        // revision could not be read.
        if (clock.state == EditClock::State::Idle) {
            clock.state = EditClock::State::Started;
            clock.started_at = std::chrono::steady_clock::now();
            clock.landed.reset();
        }
    }
    return QueuedInput { std::move(input), number, queued_at };
}

void LokView::queue_input(ViewInput input)
{
    if (!m_inputs || !m_inputs->send(numbered(std::move(input))))
        base::fatal("the input queue lives with the view");
}

void LokView::queue_committed(std::string text)
{
    // Sent one after the other, the text woke the lane, which often took it alone before its end
    // was in: the end then went to the worker only once the text's answers had come back.
    std::vector<QueuedInput> both;
    // Numbered in sending order, so the text always comes before its end; the lane can then put
    // both into one run.
    both.push_back(numbered(ViewInput::Text { std::move(text), client::TextInputType::Text }));
    both.push_back(numbered(ViewInput::Text { {}, client::TextInputType::End }));
    if (!m_inputs || !m_inputs->send_all(std::move(both)))
        base::fatal("the input queue lives with the view");
}

void LokView::set_part(std::uint64_t new_part)
{
    LOG_INFO(INPUT_TARGET, "lok: shows part {}", new_part);
    // The part changes here at once, while the tiles are marked stale only when the lane's result
    // for this input arrives.
    part = new_part;
    queue_input(ViewInput::SetPart { new_part });
}

base::Result<void> LokView::run_actions_at(client::LokDoc at, std::vector<std::pair<std::string, std::vector<std::string>>> actions)
{
    std::vector<std::pair<std::string_view, std::vector<std::string>>> batch;
    // The batch borrows the ids from actions, so it must not be used after the move below.
    for (auto const& [id, texts] : actions)
        batch.emplace_back(id, texts);
    // Checked before queueing, so a bad batch is returned to the caller and nothing of it reaches
    // the lane.
    TRY(commands::prepare_batch(batch));
    queue_input(ViewInput::Actions { at, std::move(actions) });
    return {};
}

std::optional<std::string> LokView::command_state(std::string_view command) const
{
    auto found = commands.find(command);
    if (found == commands.end())
        return std::nullopt;
    return found->second;
}

base::Result<void> LokView::run_command(std::string_view id, std::vector<std::string> texts)
{
    auto const* row = TRY(commands::command_table(id));
    // Without a stamp the action runs at whatever revision the document has by then, when a
    // position might name something else. Such commands are refused here and belong in
    // run_actions_at.
    if (commands::addresses_position(*row, texts))
        return base::Error::invalid_input(fmt::format("{}; names something by number; run it at the state it was read", id));
    // The built arguments are dropped; building them only proves that the texts fit the command.
    TRY(commands::build_arguments(*row, texts));
    queue_input(ViewInput::Actions { std::nullopt, { { std::string(id), std::move(texts) } } });
    return {};
}

// Compares the token in the clipboard's html with the one the last served copy returned; false
// when either is absent.
bool LokView::copied_here(std::string_view html) const
{
    auto token = clip::copy_token(html);
    return token && copy_mark && *token == *copy_mark;
}

void LokView::on_key_down(ivra::KeyDownEvent const& event, ivra::Context<LokView>& cx)
{
    auto const& held = event.keystroke.modifiers;
    bool plain = !held.control && !held.alt && !held.shift && !held.platform && !held.function;
    auto hints = std::uint32_t(sheet.function_list.size());
    if (hints > 0 && plain && (event.keystroke.key == "down" || event.keystroke.key == "up")) {
        // Wraps both ways: with 3 hints, down from 2 gives 0 and up from 0 gives (0 + 3 - 1) % 3 =
        // 2. Adding hints first keeps the unsigned value from going below zero.
        function_pick = event.keystroke.key == "down" ? (function_pick + 1) % hints : (function_pick + hints - 1) % hints;
        cx.notify();
        cx->stop_propagation();
        return;
    }
    // Keys that arrive as text give no engine key; they are neither queued nor stopped here, so
    // they travel on.
    if (auto key = engine_key(event.keystroke)) {
        queue_input(ViewInput::Key { key->first, key->second });
        cx->stop_propagation();
    }
}

}
