#include <signal.h>

#include <cmath>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/tests/support.h"
#include "lok/tests/worker_process.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"

// The document view and its background reads on the real engine.
namespace ulvo_lok::view {
namespace {

namespace fs = std::filesystem;
using client::LokDoc;
using client::SharedClient;

fs::path const UNEVEN = fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "uneven.fods";

// Members are built in declaration order before the constructor body, so the worker variable and
// the scratch directory are in place when the engine is spawned. A failed EXPECT does not stop the
// test from inside a constructor, so each test asserts the client itself. The destructor body
// shuts the worker down before the scratch directory is removed.
struct EngineFixture {
    EngineFixture()
    {
        (void)ulvo_lok::testing::gui_log_text();
        auto spawned = client::LokClient::spawn(test::ENGINE_DIR, scratch.path() / "profile");
        EXPECT_TRUE(spawned) << spawned.error().text();
        if (!spawned)
            return;
        client = *spawned;
        // The engine leaves a lock file beside what it opens: a copy, not the fixture.
        auto copy = scratch.path() / "uneven.fods";
        fs::copy_file(UNEVEN, copy);
        auto opened = client->lock()->open(copy, "");
        EXPECT_TRUE(opened) << opened.error().text();
        if (opened)
            doc = *opened;
    }
    ~EngineFixture()
    {
        if (client)
            (void)client->lock()->shutdown();
    }

    ulvo_lok::testing::ScopedEnv worker { "ULVO_LOK_WORKER", test::worker_program().native() };
    ulvo_lok::testing::TempDir scratch;
    SharedClient client;
    LokDoc doc;
};

// The columns whose pixels in the tile's row differ from the cell background there.
std::set<int> dark_columns(std::span<std::uint8_t const> bgra, std::uint32_t side, std::uint32_t y)
{
    std::set<int> found;
    for (std::uint32_t x = 0; x < side; ++x) {
        auto const* p = &bgra[(std::size_t(y) * side + x) * 4];
        // One colour channel below 0xF0 is enough to count as dark; the fourth byte of the pixel
        // is not looked at.
        if (p[0] < 0xF0 || p[1] < 0xF0 || p[2] < 0xF0)
            found.insert(int(x));
    }
    return found;
}

TEST(GeometryOnEngine, TheAxesPredictWhereTheTilesDrawTheGridlines)
{
    EngineFixture fx;
    ASSERT_TRUE(fx.client);
    auto geometry = off::read_geometry(*fx.client->lock(), fx.doc);
    ASSERT_TRUE(geometry) << geometry.error().text();
    EXPECT_EQ(geometry->parts.parts.size(), 1u);
    auto const& columns = geometry->axes.columns;
    ASSERT_GE(columns.runs().size(), 6u) << "each of the six uneven columns is a run of its own";

    for (float zoom : { 0.67f, 1.0f, 1.25f }) {
        for (float scale : { 1.0f, 2.0f }) {
            auto side = tile_side(zoom, scale);
            double p = pixels_per_twip(zoom, scale);
            auto tile = fx.doc.paint_tile(*fx.client->lock(), 0, 0, TILE_TWIPS, TILE_TWIPS, side, side);
            ASSERT_TRUE(tile) << tile.error().text();
            // A pixel row through the empty rows below the data, where only gridlines are drawn.
            auto y = std::uint32_t(std::lround(geometry->axes.rows.to_rendered(3500, p) * p));
            std::set<int> predicted;
            std::int32_t start = 0;
            std::uint32_t first = 0;
            for (auto const& run : columns.runs()) {
                // Walks each column of each run, adding its size so that start is the column's
                // right edge. The gridline is expected in the last pixel before that edge: an edge
                // rendered at pixel 86 predicts x = 85.
                for (auto index = first; index <= run.last; ++index) {
                    start += run.size;
                    auto x = std::lround(columns.to_rendered(start, p) * p) - 1;
                    if (x >= 0 && x < long(side))
                        predicted.insert(int(x));
                    if (start > TILE_TWIPS)
                        break;
                }
                first = run.last + 1;
                // The break above leaves just the inner loop, so the same test is needed here to
                // stop walking runs beyond the tile.
                if (start > TILE_TWIPS)
                    break;
            }
            // Without this, two empty sets would compare equal and the check below would prove
            // nothing.
            EXPECT_GE(predicted.size(), 3u);
            EXPECT_EQ(dark_columns(tile->bytes(), side, y), predicted) << "zoom " << zoom << " scale " << scale;
        }
    }
}

TEST(ReadsOnEngine, AReaderThatWentLeavesOneLineAndAKilledWorkerHandsItsErrorOn)
{
    EngineFixture fx;
    ASSERT_TRUE(fx.client);
    ivra::testing::AppFixture app;
    struct Reader {
        std::vector<std::string> results;
    };
    // Optional, so that the test can drop its handle on the entity later while a read is under
    // way.
    std::optional<ivra::Entity<Reader>> reader = app.update([](ivra::App& a) { return a.new_entity<Reader>([](auto&) { return Reader {}; }); });
    auto start_read = [&] {
        app.update([&](ivra::App& a) {
            a.update_entity(*reader, [&](Reader&, ivra::Context<Reader>& cx) {
                off::read(cx, fx.client, fx.doc, off::read_geometry, [](Reader& state, base::Result<off::Geometry> result, auto&) {
                    state.results.push_back(result ? "axes" : result.error().text());
                });
            });
        });
    };

    start_read();
    app.dispatcher->run_until([&] { return app.update([&](ivra::App& a) { return !a.read(*reader).results.empty(); }); });
    EXPECT_EQ(app.update([&](ivra::App& a) { return a.read(*reader).results; }), (std::vector<std::string> { "axes" }));

    // The worker dies while it is held for a read: the read's requests fail and the error goes on.
    {
        auto held = fx.client->lock();
        start_read();
        held->kill_worker();
    }
    app.dispatcher->run_until([&] { return app.update([&](ivra::App& a) { return a.read(*reader).results.size() == 2; }); });
    auto results = app.update([&](ivra::App& a) { return a.read(*reader).results; });
    EXPECT_NE(results[1], "axes");

    // The log may already hold such lines, so the test compares counts before and after instead of
    // looking for one line.
    auto before = ulvo_lok::testing::gui_log_text();
    auto count = [](std::string const& text) {
        std::size_t n = 0;
        for (auto at = text.find("lok: a read outlived its reader"); at != std::string::npos; at = text.find("lok: a read outlived its reader", at + 1))
            ++n;
        return n;
    };
    start_read();
    // The dispatcher has not run since the read was started, so the entity goes before its result
    // can be delivered.
    app.update([&](ivra::App&) { reader.reset(); });
    app.dispatcher->run_until_parked();
    EXPECT_EQ(count(ulvo_lok::testing::gui_log_text()), count(before) + 1);
}

}
}
