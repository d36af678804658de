/*
 * Implements a scripted engine and the fixture that puts a document view on top of it. Each engine
 * call is written down under one mutex and announced on one condition variable, which lets a test
 * wait for a call to begin, keep it waiting and then let it finish. The fixture registers the
 * document with the feed, creates the view and collects its notices through a subscribed entity.
 * Tests then plan frames, send snapshots and settle the dispatcher to carry the work through.
 */
#include "lok/view/tests/view_fixture.h"

#include <fmt/format.h>

namespace ulvo_lok::view::testing {

base::Result<client::Tile> FakeEngine::paint_tile(TileKey key, std::uint32_t side)
{
    std::unique_lock lock(mutex);
    made.push_back(fmt::format("tile {} {} {}", key.column, key.row, side));
    changed.notify_all();
    // The wait gives up the mutex, so a test can inspect or change the engine meanwhile. The
    // fields below are read after it, so what a test sets during a hold applies to this very call.
    changed.wait(lock, [&] { return !held; });
    if (tile_error)
        return base::Error::other(*tile_error);
    // Signed, so that a negative size_error can shorten the tile: side 256 with -1 gives 262143
    // bytes instead of 262144.
    auto bytes = std::int64_t(side) * side * 4 + size_error;
    if (pool) {
        auto slot = pool->take(std::size_t(std::max<std::int64_t>(bytes, 1)));
        if (!slot)
            return base::Error::other("no free slot");
        return client::Tile { .held = std::move(slot->bytes), .invalidations = invalidations };
    }
    return client::Tile { .pixels = std::vector<std::uint8_t>(std::size_t(std::max<std::int64_t>(bytes, 0)), 0xFF), .invalidations = invalidations };
}

InputOutcome FakeEngine::apply_input(ViewInput const& input)
{
    std::unique_lock lock(mutex);
    made.push_back(std::string(kind_name(input)));
    served.push_back(input);
    changed.notify_all();
    changed.wait(lock, [&] { return !held; });
    InputOutcome outcome;
    // A client area leaves the revision alone; other inputs raise it by one.
    if (!std::holds_alternative<ViewInput::ClientArea>(input.kind))
        outcome.revision = ++revision;
    return outcome;
}

std::vector<InputOutcome> FakeEngine::apply_inputs(std::span<ViewInput const> inputs)
{
    {
        // The lock ends with this block, because apply_input takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(mutex);
        runs.push_back(inputs.size());
    }
    return ViewEngine::apply_inputs(inputs);
}

// Does not wait while the engine is held, unlike painting and input.
base::Result<SizeRead> FakeEngine::read_size()
{
    std::lock_guard lock(mutex);
    made.push_back("size");
    changed.notify_all();
    return size;
}

std::vector<std::string> FakeEngine::calls() const
{
    std::lock_guard lock(const_cast<std::mutex&>(mutex));
    return made;
}

void FakeEngine::clear_calls()
{
    std::lock_guard lock(mutex);
    made.clear();
}

void FakeEngine::hold()
{
    std::lock_guard lock(mutex);
    held = true;
}

void FakeEngine::release()
{
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
}

// Counts from the last clear_calls and has no time limit, so a test must ask for a number that
// will be reached.
void FakeEngine::wait_for_calls(std::size_t count)
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return made.size() >= count; });
}

StandIn stand_in_spreadsheet(std::uint64_t document, std::vector<std::shared_ptr<FakeEngine>>& engines, std::shared_ptr<client::Feed> const& feed, ivra::App& app)
{
    auto engine = engines.emplace_back(std::make_shared<FakeEngine>());
    client::LokDoc doc { 1, document, 0, client::DocumentKind::Spreadsheet };
    feed->add_document(document);
    return { doc, LokView::create(engine, feed, doc, LokView::Opened { 100000, 200000, {}, std::nullopt }, app) };
}

ViewFixture::ViewFixture(client::DocumentKind kind, std::uint64_t width, std::uint64_t height, std::optional<std::uint64_t> size_changes)
{
    feed->add_document(DOC);
    view = app.update([&](ivra::App& a) {
        return LokView::create(engine, feed, client::LokDoc { 1, DOC, 0, kind }, LokView::Opened { width, height, {}, size_changes }, a);
    });
    // Notices land in a listener entity of the test's own.
    struct Listener { };
    auto listener = app.update([](ivra::App& a) { return a.new_entity<Listener>([](auto&) { return Listener {}; }); });
    listening = app.update([&](ivra::App& a) {
        return a.update_entity(listener, [&](Listener&, ivra::Context<Listener>& cx) {
            // The callback holds its own share of the notice list, not a reference to the fixture.
            return cx.subscribe<Notice>(*view, [heard = heard](Listener&, auto const&, Notice const& notice, auto&) { heard->push_back(notice.text); });
        });
    });
    // The listener stays alive for as long as its subscription.
    keep_listener = std::make_shared<std::any>(listener);
}

ViewFixture::~ViewFixture()
{
    // Runs before the members are destroyed, so a test that ends with the engine held does not
    // leave a call blocked in it.
    engine->release();
}

void ViewFixture::settle()
{
    app.dispatcher->run_until_parked();
}

PaintPlan ViewFixture::frame(float width, float height)
{
    return with_view([&](LokView& state, auto&) { return state.plan_paint({ { ivra::px(0), ivra::px(0) }, { ivra::px(width), ivra::px(height) } }); });
}

LokView const& ViewFixture::state()
{
    auto cell = app.cell->borrow_mut();
    return cell->read(*view);
}

void ViewFixture::send(protocol::DocSnapshot snapshot)
{
    // The document and sequence number are overwritten here, so a test can send one snapshot twice
    // and have it count as two.
    snapshot.doc = DOC;
    snapshot.seq = ++seq;
    feed->update(DOC, std::move(snapshot));
    settle();
}

}
