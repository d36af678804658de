// Lays out the trees a browser laid out (see fixtures/generate.py) and compares every box.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/layout/layout_engine.h"
#include "framework/layout/tests/layout_test_support.h"

using namespace ivra;
using nlohmann::json;

namespace {

// A JSON number is pixels, "auto" is auto, and other strings are percentages: "50%" becomes the
// fraction 0.5, as std::stof stops at the percent sign. A string that does not start with a number
// throws.
Length length(json const& v)
{
    if (v.is_number())
        return Length::pixels(v.get<float>());
    std::string text = v.get<std::string>();
    if (text == "auto")
        return Length::auto_();
    return Length::fraction(std::stof(text) / 100.0f);
}

DefiniteLength definite(json const& v)
{
    Length l = length(v);
    // The kind is carried over by its numeric value, so both enums must number their shared kinds
    // alike.
    return { static_cast<geometry::DefiniteLengthKind>(l.kind), l.value };
}

template<typename T, typename F>
Edges<T> edges(json const& v, F&& f)
{
    // The array must list the sides in the order Edges declares them; `f` converts each one.
    return { f(v[0]), f(v[1]), f(v[2]), f(v[3]) };
}

// Also serves align_self. A name not listed here falls through to Stretch, so a misspelt value
// goes unnoticed.
AlignItems align_items(std::string const& v)
{
    if (v == "start")
        return AlignItems::Start;
    if (v == "end")
        return AlignItems::End;
    if (v == "flex-start")
        return AlignItems::FlexStart;
    if (v == "flex-end")
        return AlignItems::FlexEnd;
    if (v == "center")
        return AlignItems::Center;
    if (v == "baseline")
        return AlignItems::Baseline;
    return AlignItems::Stretch;
}

// Serves justify_content too; an unlisted name ends as SpaceAround.
AlignContent align_content(std::string const& v)
{
    if (v == "start")
        return AlignContent::Start;
    if (v == "end")
        return AlignContent::End;
    if (v == "flex-start")
        return AlignContent::FlexStart;
    if (v == "flex-end")
        return AlignContent::FlexEnd;
    if (v == "center")
        return AlignContent::Center;
    if (v == "stretch")
        return AlignContent::Stretch;
    if (v == "space-between")
        return AlignContent::SpaceBetween;
    if (v == "space-evenly")
        return AlignContent::SpaceEvenly;
    return AlignContent::SpaceAround;
}

Overflow overflow(std::string const& v)
{
    if (v == "hidden")
        return Overflow::Hidden;
    if (v == "clip")
        return Overflow::Clip;
    if (v == "scroll")
        return Overflow::Scroll;
    return Overflow::Visible;
}

// The first element names the kind, and the number after it is read only for "line" and "span".
// Other kinds give the default placement.
GridPlacement placement(json const& v)
{
    std::string kind = v[0];
    if (kind == "line")
        return GridPlacement::line(v[1].get<std::int16_t>());
    if (kind == "span")
        return GridPlacement::span(v[1].get<std::int16_t>());
    return {};
}

// Only "display" is required, and `at` throws without it. Each other key that is absent leaves the
// default of Style in place, so a change to those defaults changes what the fixtures describe.
Style style_of(json const& j)
{
    Style s;
    std::string display = j.at("display");
    s.display = display == "flex" ? Display::Flex : display == "grid" ? Display::Grid
        : display == "none"                                           ? Display::None
                                                                      : Display::Block;
    if (j.value("position", "") == "absolute")
        s.position = Position::Absolute;
    if (j.contains("inset"))
        s.inset = edges<Length>(j["inset"], length);
    if (j.contains("size"))
        s.size = { length(j["size"][0]), length(j["size"][1]) };
    if (j.contains("min_size"))
        s.min_size = { length(j["min_size"][0]), length(j["min_size"][1]) };
    if (j.contains("max_size"))
        s.max_size = { length(j["max_size"][0]), length(j["max_size"][1]) };
    if (j.contains("aspect_ratio"))
        s.aspect_ratio = j["aspect_ratio"].get<float>();
    if (j.contains("margin"))
        s.margin = edges<Length>(j["margin"], length);
    if (j.contains("padding"))
        s.padding = edges<DefiniteLength>(j["padding"], definite);
    // Borders take numbers only; a percentage string would throw here.
    if (j.contains("border"))
        s.border_widths = edges<AbsoluteLength>(j["border"], [](json const& v) { return AbsoluteLength::pixels(v.get<float>()); });
    if (j.contains("overflow"))
        s.overflow = { overflow(j["overflow"][0]), overflow(j["overflow"][1]) };
    if (j.contains("align_items"))
        s.align_items = align_items(j["align_items"]);
    if (j.contains("align_self"))
        s.align_self = align_items(j["align_self"]);
    if (j.contains("align_content"))
        s.align_content = align_content(j["align_content"]);
    if (j.contains("justify_content"))
        s.justify_content = align_content(j["justify_content"]);
    if (j.contains("gap"))
        s.gap = { definite(j["gap"][0]), definite(j["gap"][1]) };
    if (j.contains("flex_direction")) {
        std::string d = j["flex_direction"];
        s.flex_direction = d == "row" ? FlexDirection::Row : d == "column" ? FlexDirection::Column
            : d == "row-reverse"                                           ? FlexDirection::RowReverse
                                                                           : FlexDirection::ColumnReverse;
    }
    if (j.contains("flex_wrap")) {
        std::string w = j["flex_wrap"];
        s.flex_wrap = w == "wrap" ? FlexWrap::Wrap : w == "wrap-reverse" ? FlexWrap::WrapReverse
                                                                         : FlexWrap::NoWrap;
    }
    if (j.contains("flex_basis"))
        s.flex_basis = length(j["flex_basis"]);
    if (j.contains("flex_grow"))
        s.flex_grow = j["flex_grow"].get<float>();
    if (j.contains("flex_shrink"))
        s.flex_shrink = j["flex_shrink"].get<float>();
    // The pair is the track count and the numeric value of a GridTrackKind, so renumbering that
    // enum changes the meaning of stored fixtures.
    if (j.contains("grid_cols"))
        s.grid_cols = GridTemplate { j["grid_cols"][0].get<std::uint16_t>(), static_cast<GridTrackKind>(j["grid_cols"][1].get<int>()) };
    if (j.contains("grid_rows"))
        s.grid_rows = GridTemplate { j["grid_rows"][0].get<std::uint16_t>(), static_cast<GridTrackKind>(j["grid_rows"][1].get<int>()) };
    if (j.contains("grid_location")) {
        json const& g = j["grid_location"];
        s.grid_location = GridLocation { placement(g[0]), placement(g[1]), placement(g[2]), placement(g[3]) };
    }
    return s;
}

// Requests the nodes children first, as elements do, and returns their ids in document order.
LayoutId request(LayoutEngine& engine, json const& node, float scale, std::vector<LayoutId>& preorder)
{
    // The slot is taken before the children are visited, because the node's own id exists only
    // after theirs. For a root with children A and B the slots are 0, 1 and 2, though the ids are
    // made in the order A, B, root. An index is kept instead of a reference, since the recursion
    // grows the vector and may move its elements.
    std::size_t slot = preorder.size();
    preorder.emplace_back();
    Style style = style_of(node.at("style"));
    std::vector<LayoutId> children;
    for (auto const& child : node.at("children"))
        children.push_back(request(engine, child, scale, preorder));
    LayoutId id;
    // Only a node without children is measured; "content" on a node with children is ignored. The
    // callback copies `w` and `h`, as these locals end before `run` computes the layout.
    if (children.empty() && node["style"].contains("content")) {
        float w = node["style"]["content"][0], h = node["style"]["content"][1];
        id = engine.request_measured_layout(
            style, [w, h](auto, auto, auto, auto) { return Size<Pixels> { px(w), px(h) }; }, px(16), scale);
    } else
        id = engine.request_layout(style, children, px(16), scale);
    preorder[slot] = id;
    return id;
}

// One differing tree and its first box that is off; trees that agree produce none.
struct Outcome {
    std::string name;
    std::string first_difference;
};

// Lays out each fixture at one scale and returns the trees that differ. With a single tree
// selected it prints the boxes instead and returns nothing, even if they differ.
std::vector<Outcome> run(json const& fixtures, float scale)
{
    std::vector<Outcome> failures;
    LayoutEngine engine;
    // IVRA_LAYOUT_FIXTURE=<name> lays out only that tree and prints every box, for finding a difference.
    char const* only = std::getenv("IVRA_LAYOUT_FIXTURE");
    for (auto const& fixture : fixtures) {
        if (only && fixture["name"] != only)
            continue;
        // One engine serves all the trees, so the previous tree is dropped before its successor is
        // requested.
        engine.clear();
        std::vector<LayoutId> nodes;
        LayoutId root = request(engine, fixture.at("tree"), scale, nodes);
        float vw = fixture["viewport"][0], vh = fixture["viewport"][1];
        engine.compute_layout(root, { AvailableSpace::definite(px(vw)), AvailableSpace::definite(px(vh)) }, scale, ivra_test::no_window(), ivra_test::no_app());
        // Expected boxes are stored per scale under a whole number such as "2". The cast drops any
        // fraction, so a scale of 1.5 would look up the boxes for 1.
        json const& boxes = fixture.at("boxes").at(fmt::format("{}", static_cast<int>(scale)));
        // One device pixel, and a little for the browser's sixty-fourths of a pixel.
        float const tolerance = 1.0f / scale + 1.0f / 64;
        // Boxes and nodes are matched by index alone, so the fixture must list its boxes in the
        // same document order that `request` fills.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            Bounds<Pixels> ours = engine.layout_bounds(nodes[i], scale);
            float x = boxes[i][0], y = boxes[i][1], w = boxes[i][2], h = boxes[i][3];
            // Edges are compared instead of sizes, so each edge gets the full tolerance by itself:
            // 1.015625 at scale 1 and 0.515625 at scale 2. A width may therefore be off by up to
            // twice that.
            float edges_theirs[4] = { x, y, x + w, y + h };
            float edges_ours[4] = { ours.origin.x.value, ours.origin.y.value, ours.right().value, ours.bottom().value };
            bool same = true;
            for (int e = 0; e < 4; ++e)
                same = same && std::fabs(edges_theirs[e] - edges_ours[e]) <= tolerance;
            if (only)
                fmt::print("[{}] ours ({}, {}, {}, {}), browser ({}, {}, {}, {})\n", i, ours.origin.x.value, ours.origin.y.value,
                    ours.size.width.value, ours.size.height.value, x, y, w, h);
            // Later boxes often differ only because an earlier one did, so one entry per tree is
            // enough. Parents come before their children, which makes the reported node a good
            // place to start looking.
            if (!same && !only) {
                failures.push_back({ fixture["name"], fmt::format("node {}: ours ({}, {}, {}, {}), browser ({}, {}, {}, {})", i, ours.origin.x.value, ours.origin.y.value, ours.size.width.value, ours.size.height.value, x, y, w, h) });
                break;
            }
        }
    }
    return failures;
}

json load_fixtures()
{
    // The directory is joined to the path as adjacent string literals, so the macro must expand to
    // a literal. If the file can't be opened, the parse throws and the test fails.
    std::ifstream in(ULVO_SOURCE_DIR "/framework/layout/tests/fixtures/layout_fixtures.json");
    return json::parse(in);
}

}

// The trees the engine does not lay out like the browser yet, one name a line. A tree that starts to
// agree must leave the list, so the list never hides a regression.
std::set<std::string> known_differences()
{
    // Names must match a fixture's name exactly, trailing spaces included. A list that can't be
    // opened reads as empty, so every difference is then reported.
    std::set<std::string> names;
    std::ifstream in(ULVO_SOURCE_DIR "/framework/layout/tests/fixtures/known_differences.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.insert(line);
    return names;
}

TEST(BrowserFixtures, EveryBoxIsWithinOneDevicePixelOfTheBrowser)
{
    json fixtures = load_fixtures();
    // Without this an empty or cut-down fixture file would pass with hardly anything compared.
    ASSERT_GT(fixtures.size(), 100u);
    auto known = known_differences();
    // Collects names over both scales, so a tree that differs at just one of them still belongs on
    // the list of known differences.
    std::set<std::string> differing;
    for (float scale : { 1.0f, 2.0f }) {
        std::string report;
        for (auto const& f : run(fixtures, scale)) {
            differing.insert(f.name);
            // A known tree is still entered in `differing` above, which the check for outdated
            // entries needs; it is only left out of the report.
            if (!known.contains(f.name))
                report += fmt::format("  {} at scale {}: {}\n", f.name, scale, f.first_difference);
        }
        EXPECT_TRUE(report.empty()) << "trees that differ from the browser:\n"
                                    << report;
    }
    // A selected tree never yields failures, so every known name would look as if it now agreed.
    if (std::getenv("IVRA_LAYOUT_FIXTURE"))
        return;
    // This also fails for a listed name that no fixture has, for example after a tree was renamed.
    for (auto const& name : known)
        EXPECT_TRUE(differing.contains(name)) << name << " now agrees with the browser; take it off the known differences";
    // A tree counts as agreeing only if it does so at both scales. The number is recorded with the
    // test results and not checked.
    std::size_t agreeing = fixtures.size() - differing.size();
    RecordProperty("agreeing_trees", static_cast<int>(agreeing));
}
