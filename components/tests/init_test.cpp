/*
 * Checks that `init` either installs the library or stops at the first step that fails, with an
 * error that names the cause. Each test builds an app fixture, gives it an asset source or a text
 * platform that works or fails in one chosen way, and runs `init` inside `fx.update`. The asset
 * check comes first, then the fonts, then the theme and the keys, so the theme global and the
 * number of bindings show how far `init` got. The last test instead bounds the bytes `init`
 * allocates.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/actions/key_bindings.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/keymap/keymap.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/value/tests/allocation_counter.h"

namespace ulvo_ivra_component {
namespace {

// Counts through the App's keymap, so it has to run inside an update. Zero means that `init`
// stopped before it bound a key.
std::size_t bindings(ivra::testing::AppFixture& fx)
{
    return fx.update([](ivra::App& app) { return ivra::KeymapCell::Read(*app.keymap())->bindings().size(); });
}

// The library's files, but one that fails to read and one that is missing.
class PatchySource final : public ivra::AssetSource {
public:
    // A file that cannot be read and a file that is absent take different routes: the first is an
    // error, the second a successful result holding no bytes. `init` has to count both as lacking.
    base::Result<std::optional<ivra::AssetBytes>> load(std::string_view path) const override
    {
        if (path == "icons/x.svg")
            return base::Error::permission_denied("no reading here");
        if (path == "maps/countries.geojson")
            return std::nullopt;
        // Every other path comes from the embedded source, so exactly the two paths above fail;
        // that is the 2 in the expected message.
        return AssetsSource().load(path);
    }
};

// The font stack of a fixed-advance face that refuses every font file handed to it.
class RefusingFonts final : public ivra::platform::PlatformTextSystem {
public:
    // The one override that does not forward to `m_face`. Since measuring, layout and rasterizing
    // still work, a failure seen by `init` can come only from registering the fonts.
    base::Result<void> add_fonts(std::vector<ivra::AssetBytes>) override { return base::Error::invalid_data("not a font"); }
    base::Result<ivra::FontId> font_id(ivra::Font const& font) override { return m_face.font_id(font); }
    base::Result<ivra::FontId> fallback_font_id() override { return m_face.fallback_font_id(); }
    ivra::FontMetrics font_metrics(ivra::FontId id) override { return m_face.font_metrics(id); }
    base::Result<ivra::Bounds<std::int32_t>> glyph_raster_bounds(ivra::RenderGlyphParams const& params) override { return m_face.glyph_raster_bounds(params); }
    base::Result<ivra::platform::RasterizedGlyph> rasterize_glyph(ivra::RenderGlyphParams const& params, ivra::Bounds<std::int32_t> bounds) override
    {
        return m_face.rasterize_glyph(params, bounds);
    }
    ivra::LineLayout layout_line(std::string_view text, ivra::Pixels size, std::span<ivra::FontRun const> runs) override { return m_face.layout_line(text, size, runs); }

private:
    ivra::text_test::FixedAdvancePlatform m_face { 10 };
};

TEST(Init, RefusesASourceThatLacksTheLibrarysFilesAndNamesTheFirst)
{
    // No source is set here, so the check meets the fixture's default one. The number in the
    // message follows the library's set of files and changes with it.
    ivra::testing::AppFixture fx;
    auto result = fx.update([](ivra::App& app) { return init(app); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
        "ulvo: the asset source lacks 319 of Ulvo's files, first fonts/Inter-Italic.ttf: not found; pass `ulvo_ivra_component::Assets`, or `Assets::before` "
        "your own, to `Application::with_assets`");
    EXPECT_FALSE(fx.update([](ivra::App& app) { return app.has_global<theme::Theme>(); })) << "nothing after the check runs";
    EXPECT_EQ(bindings(fx), 0u);
}

TEST(Init, CountsEveryFileTheSourceFailsOnAndNamesTheFirstWithItsError)
{
    ivra::testing::AppFixture fx;
    fx.update([](ivra::App& app) { app.set_asset_source(std::make_shared<PatchySource const>()); });
    auto result = fx.update([](ivra::App& app) { return init(app); });
    ASSERT_FALSE(result);
    // The icon is named because the check meets it before the map; the words after the path are
    // the message of the error that `load` returned.
    EXPECT_EQ(result.error().message(),
        "ulvo: the asset source lacks 2 of Ulvo's files, first icons/x.svg: no reading here; pass `ulvo_ivra_component::Assets`, or `Assets::before` your "
        "own, to `Application::with_assets`");
}

TEST(Init, WrapsAFontFailureAndInstallsNothingAfterIt)
{
    // The text platform goes in when the fixture is built. The complete asset source on the next
    // line lets the file check pass, so that `init` reaches the fonts.
    ivra::testing::AppFixture fx(std::make_shared<RefusingFonts>());
    fx.update([](ivra::App& app) { app.set_asset_source(std::make_shared<AssetsSource const>()); });
    auto result = fx.update([](ivra::App& app) { return init(app); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "ulvo: embedded fonts failed to register: not a font");
    EXPECT_FALSE(fx.update([](ivra::App& app) { return app.has_global<theme::Theme>(); }));
    EXPECT_EQ(bindings(fx), 0u) << "nor the focus keys";
}

TEST(Init, AcceptsTheEmbeddedSourceLogsTheCheckAndTheFontsAndInstallsTheTheme)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::AppFixture fx;
    fx.update([](ivra::App& app) { app.set_asset_source(std::make_shared<AssetsSource const>()); });
    // Drops what was logged while the fixture was built, so that `logs` holds just the lines
    // `init` writes.
    ivra::testing::take_logs();
    auto result = fx.update([](ivra::App& app) { return init(app); });
    ASSERT_TRUE(result) << result.error().message();
    auto logs = ivra::testing::take_logs();
    auto check = std::ranges::find(logs, "INFO ulvo_ivra_component: assets: the app's source loads all of Ulvo's files");
    auto fonts = std::ranges::find(logs, "INFO ulvo_ivra_component::assets: assets: registering 7 fonts");
    // Both lines must be found before their order means anything: a missing fonts line would leave
    // `fonts` at the end, and `check < fonts` would then hold by itself.
    ASSERT_NE(check, logs.end()) << ::testing::PrintToString(logs);
    ASSERT_NE(fonts, logs.end()) << ::testing::PrintToString(logs);
    EXPECT_LT(check, fonts) << "the check comes first";
    EXPECT_TRUE(fx.update([](ivra::App& app) { return app.has_global<theme::Theme>(); }));
    EXPECT_EQ(bindings(fx), 94u) << "the focus keys and the five component tables";
}

TEST(Init, CopiesNoByteOfTheEmbeddedFiles)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under the address sanitizer";
    ivra::testing::AppFixture fx;
    fx.update([](ivra::App& app) { app.set_asset_source(std::make_shared<AssetsSource const>()); });
    // The limit is half of the lesser of these two sizes, so copying one font or copying all the
    // icons would each go over it. If no icon were listed, `icons` would stay 0 and the unsigned
    // comparison could not pass.
    std::size_t smallest = SIZE_MAX, icons = 0;
    for (auto const& path : Assets::list("")) {
        auto size = Assets::load(path.view())->size();
        if (path.view().ends_with(".ttf"))
            smallest = std::min(smallest, size);
        if (path.view().starts_with("icons/"))
            icons += size;
    }
    // The key tables' bindings are what init builds of its own; measured apart on another App.
    ivra::testing::AppFixture tables;
    // Made after the `tables` fixture, so that building the fixture is not counted as part of the
    // key tables.
    ivra_test::AllocationCounter binding;
    tables.update([](ivra::App& app) {
        bind_input_keys(app);
        bind_editor_keys(app);
        bind_terminal_keys(app);
        bind_rich_text_keys(app);
    });
    // Taken off the total below, but capped at the total because both are unsigned: 500 bytes less
    // a table of 700 gives 0 rather than wrapping to a huge number.
    auto table_bytes = binding.bytes();
    ivra_test::AllocationCounter counter;
    auto result = fx.update([](ivra::App& app) { return init(app); });
    // Read before the assertions, so that nothing they allocate is charged to `init`.
    auto bytes = counter.bytes();
    ASSERT_TRUE(result) << result.error().message();
    // Everything else init allocates is less than half of what a copy of one font file, or of
    // every icon while checking the source, would take.
    EXPECT_LT(bytes - std::min(bytes, table_bytes), std::min(smallest, icons) / 2) << counter.allocations() << " allocations";
}

}
}
