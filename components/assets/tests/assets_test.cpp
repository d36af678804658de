/*
 * Checks the embedded files and the icon enum against each other and against fixed expectations.
 * The first tests cover listing, exact lookup and the layering over an app's own source; the next
 * compare contents with installed files and parse the map. The last two walk the icon enum by
 * number, matching each value to its file and then drawing it. The counts are written out, so
 * adding or removing an embedded file means changing them here too.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components/assets/assets.h"
#include "components/primitives/icon_kind.h"
#include "framework/image/svg_renderer.h"

namespace ulvo_ivra_component {
namespace {

using primitives::icon::IconKind;

// Plain strings make the lists comparable with literals and with sets of std::string.
std::vector<std::string> texts(std::vector<ivra_shared_string::SharedString> const& paths)
{
    std::vector<std::string> out;
    for (auto const& p : paths)
        out.push_back(p.to_string());
    return out;
}

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check for
// emptiness before comparing.
std::vector<std::uint8_t> read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

TEST(Assets, ListsItsFilesByPrefixInByteOrder)
{
    auto all = texts(Assets::list(""));
    // The total is the sum of the three folders checked below: 308 under icons, 10 under fonts and
    // 1 under maps.
    EXPECT_EQ(all.size(), 319u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // A set drops repeats, so equal sizes mean that no path occurs twice.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());

    auto icons = texts(Assets::list("icons/"));
    ASSERT_EQ(icons.size(), 308u);
    // Capitals sort before small letters in byte order, which puts LICENSE ahead of the icon
    // files. Another test relies on this when it drops the first entry.
    EXPECT_EQ(icons.front(), "icons/LICENSE");

    // The same byte order puts the ibm-plex-sans folder after JetBrainsMono, since a small "i"
    // follows a capital "J".
    EXPECT_EQ(texts(Assets::list("fonts/")), (std::vector<std::string> {
                                                 "fonts/Inter-Italic.ttf",
                                                 "fonts/Inter-LICENSE.txt",
                                                 "fonts/Inter-Medium.ttf",
                                                 "fonts/Inter-Regular.ttf",
                                                 "fonts/Inter-SemiBold.ttf",
                                                 "fonts/JetBrainsMono-LICENSE.txt",
                                                 "fonts/JetBrainsMono-Medium.ttf",
                                                 "fonts/JetBrainsMono-Regular.ttf",
                                                 "fonts/ibm-plex-sans/IBMPlexSans-LICENSE.txt",
                                                 "fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf",
                                             }));
    EXPECT_EQ(texts(Assets::list("maps/")), std::vector<std::string> { "maps/countries.geojson" });
    EXPECT_TRUE(Assets::list("nothing/").empty());
}

TEST(Assets, LoadsByExactPathWithBackslashesAsSlashes)
{
    auto icon = Assets::load("icons/x.svg");
    ASSERT_TRUE(icon);
    auto again = Assets::load("icons\\x.svg");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), icon->data()) << "the same static bytes, not a copy";
    EXPECT_EQ(again->size(), icon->size());
    // These vary the good path by a leading slash, a capital in the folder, a missing extension
    // and a capital in the name; the last is the empty path.
    for (auto missing : { "/icons/x.svg", "Icons/x.svg", "icons/x", "icons/X.svg", "" })
        EXPECT_FALSE(Assets::load(missing)) << missing;
}

TEST(Assets, BeforeServesTheLibrarysFilesAndPassesOtherPathsOn)
{
    // Static storage keeps the arrays alive beyond any source that refers to them, and the pointer
    // check on the logo below needs the source to hand out this very array.
    static std::uint8_t const mine[] = { 1, 2, 3 };
    static std::uint8_t const shadowed[] = { 9 };
    auto own = std::make_shared<ivra::StaticAssets>();
    own->add("app/logo.svg", mine);
    // This path exists in both sources with different bytes, so the result shows which source is
    // asked first.
    own->add("icons/x.svg", shadowed);
    auto source = Assets::before(own);

    auto icon = source->load("icons/x.svg");
    ASSERT_TRUE(icon && *icon);
    EXPECT_EQ((*icon)->data(), Assets::load("icons/x.svg")->data()) << "the library's own bytes, borrowed";
    EXPECT_TRUE((*icon)->is_borrowed());
    auto logo = source->load("app/logo.svg");
    ASSERT_TRUE(logo && *logo);
    EXPECT_EQ((*logo)->data(), mine);
    // A path that neither source knows is still a successful result: the outer value is present
    // and only the inner optional is empty.
    auto missing = source->load("app/none.svg");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(Assets, CarriesThePackagedFontsUnchanged)
{
    struct Case {
        char const* path;
        char const* installed;
    };
    // The installed fonts and the node_modules folder must be present on the machine, or the check
    // for an empty file fails. The Inter files end in .ttf here and in .otf where they are
    // installed; only the bytes are compared, so the extension does not matter.
    for (auto c : std::initializer_list<Case> {
             { "fonts/Inter-Regular.ttf", "/usr/share/fonts/opentype/inter/Inter-Regular.otf" },
             { "fonts/Inter-Italic.ttf", "/usr/share/fonts/opentype/inter/Inter-Italic.otf" },
             { "fonts/JetBrainsMono-Medium.ttf", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf" },
             { "icons/LICENSE", ULVO_SOURCE_DIR "/node_modules/lucide-static/LICENSE" },
         }) {
        auto bytes = Assets::load(c.path);
        ASSERT_TRUE(bytes) << c.path;
        auto expected = read_file(c.installed);
        ASSERT_FALSE(expected.empty()) << c.installed;
        // With both end iterators given, std::equal also fails when the lengths differ, so a
        // truncated file cannot pass as a matching prefix.
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), expected.begin(), expected.end())) << c.path;
    }
    auto plex = Assets::load("fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf");
    ASSERT_TRUE(plex);
    // The size is asserted first because taking four bytes from a shorter span would run past its
    // end.
    ASSERT_GE(plex->size(), 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(plex->begin(), plex->begin() + 4)), (std::vector<std::uint8_t> { 0, 1, 0, 0 })) << "an sfnt TrueType font";
}

TEST(Assets, MapHoldsEveryCountryAsAMultiPolygonAtTwoDecimals)
{
    auto bytes = Assets::load("maps/countries.geojson");
    ASSERT_TRUE(bytes);
    auto map = nlohmann::json::parse(bytes->begin(), bytes->end());
    EXPECT_EQ(map["type"], "FeatureCollection");
    auto const& features = map["features"];
    ASSERT_EQ(features.size(), 177u);
    // Counting the features and collecting the codes separately shows that no code is shared: both
    // must reach 175. The other 2 of the 177 features carry no "iso" property.
    int with_iso = 0;
    std::set<std::string> codes;
    for (auto const& feature : features) {
        EXPECT_EQ(feature["geometry"]["type"], "MultiPolygon");
        EXPECT_TRUE(feature["properties"]["name"].is_string());
        if (feature["properties"].contains("iso")) {
            ++with_iso;
            codes.insert(feature["properties"]["iso"].get<std::string>());
        }
        // The coordinates nest as polygons, rings and points. A plain Polygon has one level less,
        // so these loops depend on the type checked above.
        for (auto const& polygon : feature["geometry"]["coordinates"])
            for (auto const& ring : polygon) {
                EXPECT_EQ(ring.front(), ring.back()) << "rings close";
                // A value with two decimals becomes a whole number when multiplied by 100: 12.34
                // gives 1234, while 12.345 gives 1234.5 and misses by 0.5. The tolerance absorbs
                // the rounding of binary floating point.
                for (auto const& point : ring)
                    for (double degrees : { point[0].get<double>(), point[1].get<double>() })
                        EXPECT_NEAR(degrees * 100, std::round(degrees * 100), 1e-6);
            }
    }
    EXPECT_EQ(with_iso, 175);
    EXPECT_EQ(codes.size(), 175u);
    EXPECT_TRUE(codes.contains("XK"));
    EXPECT_TRUE(codes.contains("FJ"));
}

TEST(IconKind, NamesEveryEmbeddedIconOnceInItsOwnOrder)
{
    std::set<std::string> paths;
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < primitives::icon::ICON_COUNT; ++i) {
        // The cast works only while the enumerators run from 0 without gaps; the checks on
        // AArrowDown and ZoomOut at the end pin the two ends, 0 and 306, for 307 icons.
        auto kind = static_cast<IconKind>(i);
        auto path = primitives::icon::path(kind);
        EXPECT_EQ(path, "icons/" + std::string(primitives::icon::name(kind)) + ".svg");
        auto drawing = Assets::load(path);
        ASSERT_TRUE(drawing) << path;
        EXPECT_NE(std::string_view(reinterpret_cast<char const*>(drawing->data()), drawing->size()).find("<svg"), std::string_view::npos);
        paths.insert(std::string(path));
        names.insert(primitives::icon::name(kind));
    }
    EXPECT_EQ(names.size(), 307u);
    auto listed = texts(Assets::list("icons/"));
    // Removes icons/LICENSE, the first entry, which has no enumerator. That leaves 307 paths to
    // match the set, whose own sorting makes the order of the enum irrelevant here.
    listed.erase(listed.begin());
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), listed);

    EXPECT_EQ(primitives::icon::path(IconKind::X), "icons/x.svg");
    EXPECT_EQ(primitives::icon::path(IconKind::Heading3), "icons/heading-3.svg");
    EXPECT_LT(static_cast<int>(IconKind::ArrowDownLeft), static_cast<int>(IconKind::ArrowDown));
    // The enum does not follow the alphabet throughout: "check" would come after "chart". Code
    // that turns a number into an icon must not assume sorted names.
    EXPECT_LT(static_cast<int>(IconKind::CheckCheck), static_cast<int>(IconKind::ChartGantt));
    EXPECT_EQ(static_cast<int>(IconKind::AArrowDown), 0);
    EXPECT_EQ(static_cast<int>(IconKind::ZoomOut), 306);
}

TEST(IconKind, EveryIconRasterisesToALineDrawing)
{
    // Drawing through AssetsSource also exercises the path from the table to the renderer.
    ivra::SvgRenderer renderer(std::make_shared<AssetsSource const>());
    for (std::size_t i = 0; i < primitives::icon::ICON_COUNT; ++i) {
        auto path = primitives::icon::path(static_cast<IconKind>(i));
        for (std::int32_t side : { 16, 48 }) {
            auto mask = renderer.render_alpha_mask({ ivra::SharedString::from_static(path), side, side }, std::nullopt);
            ASSERT_TRUE(mask && *mask) << path;
            ASSERT_EQ((*mask)->width, std::uint32_t(side)) << path;
            ASSERT_EQ((*mask)->height, std::uint32_t(side)) << path;
            auto const& alpha = (*mask)->alpha;
            // Ink is the covered area in whole pixels: an alpha of 255 adds 1 and 51 adds 0.2. At
            // side 16 the square has 256 pixels, so the sum must stay below 128.
            double ink = 0;
            for (auto a : alpha)
                ink += a / 255.0;
            // Strokes, not fills: something is drawn, and most of the square stays clear.
            EXPECT_GT(ink, 0) << path << " at " << side;
            EXPECT_LT(ink / double(alpha.size()), 0.5) << path << " at " << side;
        }
    }
}

}
}
