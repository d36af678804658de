#include <algorithm>
#include <chrono>
#include <optional>
#include <sched.h>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/app/async_context.h"
#include "lok/view/lok_view.h"
#include "lok/view/signal.h"

// The lane serves one view's inputs and tile requests one at a time, inputs first; the result task
// brings what it did back to the view on the main thread.
namespace ulvo_lok::view {

namespace {

constexpr char const* TARGET = "ulvo_lok::view";
constexpr char const* LANE_TARGET = "ulvo_lok::view::lane";
constexpr char const* CLOCK_TARGET = "ulvo_lok::view::clock";

using Clock = std::chrono::steady_clock;

long long milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool overlaps(Rect const& rect, TileKey key)
{
    std::int64_t x = std::int64_t(key.column) * TILE_TWIPS;
    std::int64_t y = std::int64_t(key.row) * TILE_TWIPS;
    return rect.x < x + TILE_TWIPS && x < std::int64_t(rect.x) + rect.width && rect.y < y + TILE_TWIPS && y < std::int64_t(rect.y) + rect.height;
}

// The part of tile `key` that `rect` (twips) covers, in the tile's pixels of `side`, a pixel more
// around for edges that blend into their neighbours.
TileArea area_in(Rect const& rect, TileKey key, std::uint32_t side)
{
    auto pixel = [side](std::int64_t twips, bool up) {
        auto scaled = twips * std::int64_t(side);
        auto whole = scaled / TILE_TWIPS;
        if (up && whole * TILE_TWIPS < scaled)
            ++whole;
        if (!up && whole * TILE_TWIPS > scaled)
            --whole;
        return std::clamp<std::int64_t>(whole + (up ? 1 : -1), 0, side);
    };
    std::int64_t x = std::int64_t(rect.x) - std::int64_t(key.column) * TILE_TWIPS;
    std::int64_t y = std::int64_t(rect.y) - std::int64_t(key.row) * TILE_TWIPS;
    return { pixel(x, false), pixel(y, false), pixel(x + rect.width, true), pixel(y + rect.height, true) };
}

TileArea whole_tile(std::uint32_t side) { return { 0, 0, side, side }; }

bool is_move(QueuedInput const& queued)
{
    auto const* mouse = std::get_if<ViewInput::Mouse>(&queued.input.kind);
    return mouse && mouse->kind == MouseKind::Move;
}

// After a request the next one often comes within a moment (the view's bookkeeping of a result, a
// snapshot that invalidates what an input changed): the lane looks for it that long without
// sleeping, since waking a sleeping thread costs 10-60 us here. The worker and the client's caller
// do the same on their sides of the pipe.
constexpr auto LOOK_BEFORE_SLEEP = std::chrono::milliseconds(1);

// Text inputs go to the worker together, a few at a time: their frames are written before any
// answer is read, and while this process writes, nothing reads the worker's output.
constexpr std::size_t LONGEST_RUN = 16;
constexpr std::size_t LONGEST_RUN_BYTES = 16 * 1024;

// The bytes a text input sends (at least one, so an empty end of input counts), 0 for any other input.
std::size_t text_bytes(QueuedInput const& queued)
{
    auto const* text = std::get_if<ViewInput::Text>(&queued.input.kind);
    return text ? text->text.size() + 1 : 0;
}

// A move followed by another with the same buttons and modifiers: only the later one matters.
bool merges_into(QueuedInput const& earlier, QueuedInput const& later)
{
    if (!is_move(earlier) || !is_move(later))
        return false;
    auto const& first = std::get<ViewInput::Mouse>(earlier.input.kind);
    auto const& second = std::get<ViewInput::Mouse>(later.input.kind);
    return first.buttons == second.buttons && first.modifiers == second.modifiers;
}

// The main thread is woken by a tile's result within moments of the request's paint ending; a
// thread woken from sleep on another processor runs tens of microseconds later here.
class MainAwake {
public:
    explicit MainAwake(std::shared_ptr<ivra::PlatformScheduler> const& main)
        : m_main(main.get())
    {
        if (m_main)
            m_main->dispatcher().hold_main_awake();
    }
    ~MainAwake()
    {
        if (m_main)
            m_main->dispatcher().release_main_awake();
    }
    MainAwake(MainAwake const&) = delete;
    MainAwake& operator=(MainAwake const&) = delete;

private:
    ivra::PlatformScheduler* m_main;
};

}

ivra::Task<void> LokView::lane(std::shared_ptr<ViewEngine> engine, base::Receiver<QueuedInput> inputs, base::Receiver<TileRequest> requests,
    base::Sender<LaneResult> results, std::shared_ptr<ivra::PlatformScheduler> main)
{
    auto signal = std::make_shared<Signal>();
    inputs.set_waker(signal->raiser());
    requests.set_waker(signal->raiser());
    // An input taken while looking past a move, served next.
    std::optional<QueuedInput> held;
    bool answered = false;
    for (;;) {
        // A view that went takes its queue with it: what is still queued is dropped.
        if (inputs.disconnected() || requests.disconnected())
            co_return;
        auto queued = held ? std::exchange(held, std::nullopt) : inputs.try_recv();
        // Moves would otherwise keep every tile waiting while the pointer wanders over the view.
        while (queued && !held && is_move(*queued)) {
            auto next = inputs.try_recv();
            if (!next)
                break;
            if (merges_into(*queued, *next))
                queued = std::move(next);
            else
                held = std::move(next);
        }
        if (queued) {
            std::vector<QueuedInput> run;
            run.push_back(std::move(*queued));
            // A typed character is its text and the end of it: both go to the worker at once.
            std::size_t bytes = text_bytes(run.back());
            while (!held && bytes > 0 && run.size() < LONGEST_RUN) {
                auto next = inputs.try_recv();
                if (!next)
                    break;
                auto more = text_bytes(*next);
                if (more == 0 || bytes + more > LONGEST_RUN_BYTES) {
                    held = std::move(next);
                    break;
                }
                bytes += more;
                run.push_back(std::move(*next));
            }
            // The engine answers a key or a click within a millisecond or two, its snapshot just
            // before the reply: a main thread asleep by then took up to 1.6 ms more to wake for it.
            // A pointer moving over the view would hold it awake the whole time, for nothing shown.
            std::optional<MainAwake> awake;
            if (!is_move(run.front()))
                awake.emplace(main);
            std::vector<ViewInput> served;
            for (auto const& input : run)
                served.push_back(input.input);
            std::vector<long long> waited;
            for (auto const& input : run)
                waited.push_back(milliseconds_since(input.queued));
            auto outcomes = engine->apply_inputs(served);
            if (outcomes.size() != run.size())
                base::fatal("the engine answers every input");
            for (std::size_t i = 0; i < run.size(); ++i) {
                auto const& input = run[i];
                auto took = milliseconds_since(input.queued);
                if (took > 100)
                    LOG_WARN(LANE_TARGET, "lok: input {} ({}) waited {}, took {} ms", input.number, kind_name(input.input), waited[i], took);
                else
                    LOG_DEBUG(LANE_TARGET, "lok: input {} ({}) waited {}, took {} ms", input.number, kind_name(input.input), waited[i], took);
                bool part_changed = std::holds_alternative<ViewInput::SetPart>(input.input.kind);
                if (!results.send(InputResult { input.number, is_edit(input.input), part_changed, std::move(outcomes[i]), kind_name(input.input) }))
                    co_return;
            }
            answered = true;
            continue;
        }
        if (auto request = requests.try_recv()) {
            // Released once the result is in the main thread's queue, so that it is still looking.
            MainAwake awake(main);
            auto start = Clock::now();
            auto tile = engine->paint_tile(request->key, tile_side(request->zoom, request->scale));
            LOG_DEBUG(LANE_TARGET, "lok: tile {} in {} ms", request->key, milliseconds_since(start));
            if (!results.send(TileResult { request->key, request->zoom, request->scale, std::move(tile) }))
                co_return;
            answered = true;
            continue;
        }
        if (std::exchange(answered, false)) {
            auto until = Clock::now() + LOOK_BEFORE_SLEEP;
            // The thread the result woke (the main thread, or the worker's for a request) may wait
            // on this processor for the end of this thread's slice unless it yields.
            while (!signal->raised() && Clock::now() < until)
                ::sched_yield();
        }
        co_await signal->wait();
    }
}

ivra::Task<void> LokView::result_task(ivra::WeakEntity<LokView> view, base::Receiver<LaneResult> results, ivra::AsyncContext cx)
{
    auto signal = std::make_shared<Signal>();
    results.set_waker(signal->raiser());
    for (;;) {
        std::vector<LaneResult> batch;
        while (auto result = results.try_recv())
            batch.push_back(std::move(*result));
        if (batch.empty()) {
            if (results.closed())
                co_return;
            co_await signal->wait();
            continue;
        }
        auto taken = cx.update_entity(view, [&](LokView& state, ivra::Context<LokView>& context) { state.take_tile_results(std::move(batch), context); });
        if (!taken)
            co_return;
    }
}

void LokView::take_tile_results(std::vector<LaneResult> batch, ivra::Context<LokView>& cx)
{
    bool inputs_served = false;
    for (auto& result : batch) {
        if (auto* tile = std::get_if<TileResult>(&result)) {
            in_flight.erase(tile->key);
            if (!tile->tile) {
                auto const& text = tile->tile.error().text();
                LOG_WARN(TARGET, "lok: tile {} failed: {}", tile->key, text);
                failed.insert({ tile->key, invalidation_count });
                // A dead worker fails every visible tile: the user hears of it once per count and text.
                if (failure_notice_count != invalidation_count) {
                    failure_notice_count = invalidation_count;
                    failure_notices.clear();
                }
                if (failure_notices.insert(text).second)
                    cx.emit(Notice { fmt::format("a page failed to paint: {}", text) });
                continue;
            }
            bool other_size = tile->zoom != zoom || tile->scale != scale;
            bool older = tile->tile->invalidations < invalidation_count;
            auto cached = tiles.find(tile->key);
            // Under steady invalidation every answer can be older than the count; with nothing
            // cached the older picture is still better than a blank, and it stays marked for asking again.
            bool keep_stale = older && !other_size && cached == tiles.end();
            if (other_size || (older && !keep_stale)) {
                cx.notify();
                continue;
            }
            auto side = std::uint64_t(tile_side(zoom, scale));
            if (tile->tile->bytes().size() < side * side * 4) {
                LOG_WARN(TARGET, "lok: a tile came back the wrong size");
                cx.notify();
                continue;
            }
            auto image = std::make_shared<ivra::RenderImage>();
            image->id = ivra::next_image_id();
            // The engine paints premultiplied pixels, which the atlas then draws from as they are:
            // where the worker painted them, or the copy.
            ivra::ImageFrame frame { .width = std::uint32_t(side), .height = std::uint32_t(side), .premultiplied = true };
            if (tile->tile->held) {
                frame.held = std::move(tile->tile->held);
                frame.held.size = side * side * 4;
            } else {
                frame.bgra = std::move(tile->tile->pixels);
                frame.bgra.resize(side * side * 4);
            }
            image->frames.push_back(std::move(frame));
            if (clock.state != EditClock::State::Idle && clock.landed && tile->tile->invalidations >= *clock.landed)
                clock.landed_tile = image->id;
            if (cached != tiles.end()) {
                auto& old = cached->second;
                auto shown_now = std::exchange(old.pending, TileArea {});
                if (old.drawn == old.image)
                    old.differs = shown_now;
                else if (old.differs)
                    old.differs = old.differs->joined(shown_now);
                retired.push_back(std::move(old.image));
                old.image = std::move(image);
                old.stale = keep_stale;
            } else {
                tiles.emplace(tile->key, CachedTile { .image = std::move(image), .stale = keep_stale, .drawn_frame = frame_count });
            }
            cx.notify();
            continue;
        }
        auto& input = std::get<InputResult>(result);
        inputs_served = true;
        served_input = input.number;
        if (input.part_changed) {
            // Every picture from here on shows the other part.
            for (auto& [key, cached] : tiles) {
                cached.stale = true;
                cached.pending = whole_tile(tile_side(zoom, scale));
            }
            failed.clear();
            cx.notify();
        }
        if (input.edit)
            ++edits_served;
        if (input.edit && clock.state == EditClock::State::Started) {
            if (input.outcome.revision) {
                clock.state = EditClock::State::Armed;
                clock.edit_revision = *input.outcome.revision;
                if (latest_revision >= clock.edit_revision)
                    clock.landed = latest_invalidation;
            } else {
                clock = EditClock {};
            }
        }
        if (input.outcome.revision)
            stamp.revision = std::max(stamp.revision, *input.outcome.revision);
        if (!input.outcome.result) {
            LOG_ERROR(LANE_TARGET, "lok: input failed ({})", input.kind);
            cx.emit(Notice { input.outcome.result.error().text() });
        } else if (*input.outcome.result) {
            copy_mark = std::move(**input.outcome.result);
        }
    }
    // A served input alone changes nothing the view paints: a frame for it would only delay the
    // frame that shows its tiles, and a hover move would send a frame every time.
    if (inputs_served)
        cx.emit(StateChanged {});
}

void LokView::invalidate(protocol::DocSnapshot const& snapshot)
{
    invalidation_count = snapshot.invalidations;
    latest_revision = snapshot.revision;
    latest_invalidation = snapshot.invalidations;
    if (clock.state == EditClock::State::Armed && !clock.landed && snapshot.revision >= clock.edit_revision)
        clock.landed = snapshot.invalidations;
    auto side = tile_side(zoom, scale);
    for (auto& [key, cached] : tiles) {
        if (snapshot.invalidate_all) {
            cached.stale = true;
            cached.pending = whole_tile(side);
            continue;
        }
        for (auto const& rect : snapshot.invalid_rects) {
            if (overlaps(rect, key))
                cached.stale = true;
            // Where the tiles show it, which sheet geometry moves from where the engine counts it.
            auto area = area_in(rect, key, side).joined(area_in(engine_rect_to_rendered(rect), key, side));
            cached.pending = cached.pending.joined(area);
        }
    }
    request_tiles();
}

void LokView::request_tiles()
{
    for (auto key : visible) {
        auto cached = tiles.find(key);
        if (cached == tiles.end() || !cached->second.stale)
            continue;
        if (failed.contains({ key, invalidation_count }) || in_flight.contains(key))
            continue;
        send_tile_request(key);
    }
}

void LokView::send_tile_request(TileKey key)
{
    in_flight.insert(key);
    if (!m_tile_requests || !m_tile_requests->send(TileRequest { key, zoom, scale }))
        base::fatal("the lane lives with the view");
}

void LokView::retire_all_tiles()
{
    for (auto& [key, cached] : tiles)
        retired.push_back(std::move(cached.image));
    tiles.clear();
}

TileArea TileArea::joined(TileArea const& other) const
{
    if (other.empty())
        return *this;
    if (empty())
        return other;
    return { std::min(left, other.left), std::min(top, other.top), std::max(right, other.right), std::max(bottom, other.bottom) };
}

void EditClock::tile_drawn(ivra::RenderImage const& image)
{
    if (!landed_tile || *landed_tile != image.id)
        return;
    bool was_running = state != State::Idle;
    auto started = started_at;
    *this = EditClock {};
    if (was_running)
        LOG_DEBUG(CLOCK_TARGET, "lok: edit to tile {} ms", milliseconds_since(started));
}

}
