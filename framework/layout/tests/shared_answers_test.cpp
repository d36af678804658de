#include "framework/layout/layout_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ivra;
using namespace ivra::layout;

// A node's sizings share answers where they differ only in what the node's answer does not depend
// on. Random trees laid out that way must give every box exactly as when each sizing is worked out
// on its own.
namespace {

// A tree to build into any number of layout trees: styles, the content of measured leaves and
// whether it is keyed, children.
struct Shape {
    NodeStyle style;
    std::optional<std::uint64_t> context;
    bool keyed = true;
    std::vector<Shape> children;

    // A measured leaf's context is its content itself, or with `contents` the index of its
    // content there, one for each leaf. With `styles`, the styles of the last tree built by node,
    // a node whose style is the one given to the last tree's node at its place repeats that node,
    // as a window's layout does, and `styles` holds this tree's after.
    NodeId build(LayoutTree& tree, std::vector<std::uint64_t>* contents = nullptr, std::vector<NodeStyle>* styles = nullptr) const
    {
        std::vector<NodeId> ids;
        for (Shape const& child : children)
            ids.push_back(child.build(tree, contents, styles));
        std::size_t const at = tree.size();
        bool repeats = false;
        if (styles) {
            if (styles->size() <= at)
                styles->resize(at + 1);
            repeats = tree.can_repeat() && (*styles)[at] == style;
            (*styles)[at] = style;
        }
        if (children.empty() && context) {
            std::uint64_t content = *context;
            if (contents) {
                content = contents->size();
                contents->push_back(*context);
            }
            std::optional<std::uint64_t> key = keyed ? std::optional(*context) : std::nullopt;
            return repeats ? tree.repeat_leaf_with_context(content, key) : tree.new_leaf_with_context(style, content, key);
        }
        if (repeats)
            return tree.repeat(ids);
        if (children.empty())
            return tree.new_leaf(style);
        return tree.new_with_children(style, ids);
    }
    std::size_t size() const
    {
        std::size_t n = 1;
        for (Shape const& child : children)
            n += child.size();
        return n;
    }
    bool all_keyed() const
    {
        return std::all_of(children.begin(), children.end(), [](Shape const& c) { return c.all_keyed(); }) && (!context || keyed);
    }
};

// Random trees, and random changes to them of the kinds a frame brings.
class RandomTree {
public:
    explicit RandomTree(unsigned seed)
        : m_random(seed)
    {
    }

    Shape shape() { return node(0, Display::Flex); }

    // A few changes anywhere in the tree: a new style or size, new content, a child added,
    // removed, moved or shown twice, or a leaf's content key dropped.
    void change(Shape& root)
    {
        for (int n = between(1, 3); n > 0; --n) {
            // Collected again after each change: one to a list of children moves the nodes in it.
            std::vector<std::pair<Shape*, int>> all;
            collect(root, 0, all);
            auto [at, depth] = all[static_cast<std::size_t>(between(0, static_cast<int>(all.size()) - 1))];
            Shape& s = *at;
            switch (between(0, 7)) {
            case 0: s.style = style(s.children.empty(), Display::Flex); break;
            case 1: s.style.size.width = dimension(10, 200, 0.3, 0.5); break;
            case 2:
                if (s.context)
                    s.context = static_cast<std::uint64_t>(between(10, 240)) * 100 + static_cast<std::uint64_t>(between(8, 20));
                else
                    s.style.padding.left = Dimension::length(static_cast<float>(between(0, 6)));
                break;
            case 3:
                if (!s.children.empty() && depth < 4)
                    s.children.insert(s.children.begin() + between(0, static_cast<int>(s.children.size())), node(depth + 1, s.style.display));
                break;
            case 4:
                if (s.children.size() > 1)
                    s.children.erase(s.children.begin() + between(0, static_cast<int>(s.children.size()) - 1));
                break;
            case 5:
                if (s.children.size() > 1)
                    std::swap(s.children[static_cast<std::size_t>(between(0, static_cast<int>(s.children.size()) - 1))], s.children.back());
                break;
            case 6: s.keyed = !s.keyed; break;
            case 7:
                // The copy after the original: the original keeps its places, and the copy stands
                // where other nodes stood.
                if (!s.children.empty()) {
                    auto const from = static_cast<std::size_t>(between(0, static_cast<int>(s.children.size()) - 1));
                    Shape copy = s.children[from];
                    s.children.insert(s.children.begin() + static_cast<std::ptrdiff_t>(from) + 1, std::move(copy));
                }
                break;
            }
        }
    }

private:
    void collect(Shape& s, int depth, std::vector<std::pair<Shape*, int>>& all)
    {
        all.emplace_back(&s, depth);
        for (Shape& child : s.children)
            collect(child, depth + 1, all);
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    template<typename T>
    T pick(std::initializer_list<T> options)
    {
        return options.begin()[between(0, static_cast<int>(options.size()) - 1)];
    }

    // A length, a share of the parent's size or auto.
    Dimension dimension(int lo, int hi, double share, double automatic)
    {
        if (chance(automatic))
            return Dimension::auto_();
        if (chance(share))
            return Dimension::percent(pick({ 0.1f, 0.25f, 0.5f, 0.75f, 1.0f }));
        return Dimension::length(static_cast<float>(between(lo, hi)));
    }

    NodeStyle style(bool leaf, Display parent)
    {
        NodeStyle s;
        s.display = leaf ? pick({ Display::Flex, Display::Block }) : pick({ Display::Flex, Display::Flex, Display::Flex, Display::Block, Display::Grid });
        if (chance(0.03))
            s.display = Display::None;
        if (chance(0.06))
            s.position = Position::Absolute;
        s.flex_direction = pick({ FlexDirection::Row, FlexDirection::Column, FlexDirection::RowReverse, FlexDirection::ColumnReverse });
        if (chance(0.25))
            s.flex_wrap = pick({ FlexWrap::Wrap, FlexWrap::WrapReverse });
        if (chance(0.5))
            s.align_items = pick({ AlignItems::Start, AlignItems::FlexEnd, AlignItems::Center, AlignItems::Stretch });
        if (chance(0.2))
            s.align_self = pick({ AlignItems::FlexStart, AlignItems::Center, AlignItems::Stretch });
        if (chance(0.3))
            s.justify_content = pick({ AlignContent::Center, AlignContent::SpaceBetween, AlignContent::FlexEnd });
        if (chance(0.2))
            s.align_content = pick({ AlignContent::Center, AlignContent::SpaceAround, AlignContent::Stretch });
        s.size = { dimension(10, 200, 0.4, 0.75), dimension(10, 150, 0.4, 0.8) };
        if (chance(0.2))
            s.min_size = { dimension(5, 80, 0.2, 0.4), dimension(5, 60, 0.2, 0.4) };
        if (chance(0.15))
            s.max_size = { dimension(40, 250, 0.2, 0.4), dimension(30, 200, 0.2, 0.4) };
        if (chance(0.12))
            s.aspect_ratio = pick({ 0.5f, 1.0f, 2.0f });
        if (chance(0.3))
            s.margin = { dimension(0, 8, 0.05, 0.1), dimension(0, 8, 0.05, 0.1), dimension(0, 8, 0.05, 0.1), dimension(0, 8, 0.05, 0.1) };
        if (chance(0.4))
            s.padding = { dimension(0, 6, 0.05, 0), dimension(0, 6, 0.05, 0), dimension(0, 6, 0.05, 0), dimension(0, 6, 0.05, 0) };
        if (chance(0.2))
            s.border = { Dimension::length(1), Dimension::length(2), Dimension::length(1), Dimension::length(0) };
        if (chance(0.4))
            s.gap = { dimension(0, 10, 0.1, 0), dimension(0, 10, 0.1, 0) };
        if (chance(0.4))
            s.flex_grow = static_cast<float>(between(0, 3));
        if (chance(0.3))
            s.flex_shrink = static_cast<float>(between(0, 2));
        if (chance(0.3))
            s.flex_basis = dimension(0, 120, 0.3, 0.2);
        if (chance(0.1))
            s.overflow = { pick({ Overflow::Hidden, Overflow::Visible }), pick({ Overflow::Scroll, Overflow::Visible }) };
        if (s.display == Display::Grid) {
            s.grid_template_columns = TrackTemplate { static_cast<std::uint16_t>(between(1, 3)), pick({ TrackSizing::Zero, TrackSizing::MinContent }),
                pick({ TrackSizing::Fraction, TrackSizing::MaxContent }) };
            if (chance(0.5))
                s.grid_template_rows = TrackTemplate { static_cast<std::uint16_t>(between(1, 2)), TrackSizing::Zero, TrackSizing::Fraction };
        }
        if (parent == Display::Grid && chance(0.3))
            s.grid_location.column_start = GridPlacement::span(static_cast<std::int16_t>(between(1, 2)));
        return s;
    }

    Shape node(int depth, Display parent)
    {
        bool const leaf = depth >= 4 || chance(0.2 + 0.15 * depth);
        Shape shape { style(leaf, parent), std::nullopt, true, {} };
        if (leaf) {
            // Most leaves have content that wraps like text: its context packs a natural width
            // and a line height.
            if (chance(0.6))
                shape.context = static_cast<std::uint64_t>(between(10, 240)) * 100 + static_cast<std::uint64_t>(between(8, 20));
            return shape;
        }
        for (int i = between(1, 5); i > 0; --i)
            shape.children.push_back(node(depth + 1, shape.style.display));
        return shape;
    }

    std::mt19937 m_random;
};

// Text-like content: it wraps into lines no wider than the room, fills a known width, and shows
// only the lines that fit a definite height, or one line in min-content room.
Size<float> wrapped(std::uint64_t context, Size<std::optional<float>> known, Size<AvailableSpace> room)
{
    float const natural = static_cast<float>(context / 100), line = static_cast<float>(context % 100);
    float const word = std::ceil(natural / 4);
    float width = natural;
    if (known.width)
        width = *known.width;
    else if (room.width.kind == AvailableSpace::Kind::MinContent)
        width = word;
    else if (room.width.is_definite())
        width = std::max(word, std::min(natural, room.width.value));
    float lines = std::ceil(natural / std::max(width, 1.0f));
    if (room.height.is_definite() && !known.height)
        lines = std::max(1.0f, std::min(lines, std::floor(room.height.value / line)));
    else if (room.height.kind == AvailableSpace::Kind::MinContent && !known.height)
        lines = 1;
    return { std::min(width, natural), known.height ? *known.height : lines * line };
}

TEST(SharedAnswers, GiveEveryBoxAsAnswersWorkedOutApart)
{
    struct Room {
        AvailableSpace width, height;
    };
    std::vector<Room> const rooms { { AvailableSpace::definite(600), AvailableSpace::definite(400) },
        { AvailableSpace::definite(170), AvailableSpace::definite(90) }, { AvailableSpace::max_content(), AvailableSpace::max_content() },
        { AvailableSpace::min_content(), AvailableSpace::max_content() }, { AvailableSpace::definite(300), AvailableSpace::min_content() } };
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        // One shape per seed for every tree: drawing it costs about as much as laying it out.
        Shape const shape = RandomTree(seed).shape();
        for (auto [width, height] : rooms) {
            LayoutTree shared, apart;
            apart.set_shared_answers(false);
            NodeId root = shape.build(shared);
            shape.build(apart);
            shared.compute_layout(root, { width, height }, wrapped);
            apart.compute_layout(root, { width, height }, wrapped);
            for (NodeId id = 0; id < shared.size(); ++id) {
                auto const &a = shared.layout(id), &b = apart.layout(id);
                ASSERT_TRUE(a.location == b.location && a.size == b.size)
                    << fmt::format("tree {} in {}x{}: node {} at ({}, {}) {}x{}, worked out apart at ({}, {}) {}x{}", seed, width.value, height.value, id,
                           a.location.x, a.location.y, a.size.width, a.size.height, b.location.x, b.location.y, b.size.width, b.size.height);
            }
        }
    }
}

}

namespace {

// What a measured leaf last measured for: the question its element would paint from.
struct Asked {
    Size<std::optional<float>> known;
    Size<AvailableSpace> room;
    // A text's lines depend on the width it is wrapped and cut at alone, its known width or else
    // its room's: placements answered alike where the box does not depend on the rest (as a
    // parent's shared answers are) may ask the rest differently.
    std::optional<float> width() const { return known.width ? known.width : room.width.as_definite(); }
};

// A tree laid out with leaves that remember what they last measured for, taking it over from the
// leaf of the last frame whose place they keep.
struct Measured {
    std::vector<std::uint64_t> contents;
    std::vector<std::optional<Asked>> asked;
    // Which leaves of the last frame handed theirs over: each may, once.
    std::vector<bool> given;
    int calls = 0;
    // The leaves measured, by index, in the last computation.
    std::vector<std::size_t> measured;

    NodeId build(LayoutTree& tree, Shape const& shape, std::vector<NodeStyle>* styles = nullptr)
    {
        contents.clear();
        NodeId root = shape.build(tree, &contents, styles);
        asked.assign(contents.size(), std::nullopt);
        given.assign(contents.size(), false);
        return root;
    }
    void compute(LayoutTree& tree, NodeId root, Size<AvailableSpace> room, Measured* earlier)
    {
        calls = 0;
        measured.clear();
        tree.compute_layout(
            root, room,
            [&](std::uint64_t at, Size<std::optional<float>> known, Size<AvailableSpace> space) {
                ++calls;
                measured.push_back(at);
                asked[at] = Asked { known, space };
                return wrapped(contents[at], known, space);
            },
            [&](std::uint64_t at, std::uint64_t was) {
                ASSERT_TRUE(earlier);
                ASSERT_EQ(contents[at], earlier->contents[was]);
                ASSERT_FALSE(earlier->given[was]);
                earlier->given[was] = true;
                asked[at] = earlier->asked[was];
            });
    }
};

std::string describe(std::optional<Asked> const& a)
{
    if (!a)
        return "nothing";
    auto room = [](AvailableSpace r) { return r.is_definite() ? fmt::format("{}", r.value) : r.kind == AvailableSpace::Kind::MinContent ? std::string("min")
                                                                                                                                        : std::string("max"); };
    return fmt::format("known {}x{} in {}x{}", a->known.width ? fmt::format("{}", *a->known.width) : "-", a->known.height ? fmt::format("{}", *a->known.height) : "-",
        room(a->room.width), room(a->room.height));
}

// Every box of a layout tree, and what each measured leaf last measured for, as in one laid out
// from scratch.
void expect_as_from_scratch(LayoutTree const& kept, Measured const& measured, Shape const& shape, Size<AvailableSpace> room, std::string const& what)
{
    LayoutTree scratch;
    Measured fresh;
    NodeId root = fresh.build(scratch, shape);
    fresh.compute(scratch, root, room, nullptr);
    ASSERT_EQ(kept.size(), scratch.size());
    for (NodeId id = 0; id < scratch.size(); ++id) {
        auto const &a = kept.layout(id), &b = scratch.layout(id);
        ASSERT_TRUE(a.location == b.location && a.size == b.size)
            << fmt::format("{}: node {} at ({}, {}) {}x{}, from scratch at ({}, {}) {}x{}", what, id, a.location.x, a.location.y, a.size.width, a.size.height,
                   b.location.x, b.location.y, b.size.width, b.size.height);
    }
    // Every node's extent is the union of its subtree's boxes, and kept from frame to frame it stays so.
    for (NodeId id = 0; id < scratch.size(); ++id) {
        Extent union_of_boxes { {}, { scratch.layout(id).size.width, scratch.layout(id).size.height } };
        std::vector<std::pair<NodeId, Point<float>>> pending { { id, Point<float> {} } };
        while (!pending.empty()) {
            auto [at, corner] = pending.back();
            pending.pop_back();
            if (at != id)
                corner = corner + scratch.layout(at).location;
            union_of_boxes.min = { std::min(union_of_boxes.min.x, corner.x), std::min(union_of_boxes.min.y, corner.y) };
            union_of_boxes.max = { std::max(union_of_boxes.max.x, corner.x + scratch.layout(at).size.width),
                std::max(union_of_boxes.max.y, corner.y + scratch.layout(at).size.height) };
            for (NodeId child : scratch.children(at))
                pending.emplace_back(child, corner);
        }
        Extent const extent = scratch.extent(id);
        auto near = [](Point<float> a, Point<float> b) { return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f; };
        ASSERT_TRUE(near(extent.min, union_of_boxes.min) && near(extent.max, union_of_boxes.max))
            << fmt::format("{}: node {} reaches ({}, {})-({}, {}), its subtree's boxes ({}, {})-({}, {})", what, id, extent.min.x, extent.min.y, extent.max.x,
                   extent.max.y, union_of_boxes.min.x, union_of_boxes.min.y, union_of_boxes.max.x, union_of_boxes.max.y);
        Extent const kept_extent = kept.extent(id);
        ASSERT_EQ(kept_extent, extent) << fmt::format("{}: node {} reaches ({}, {})-({}, {}), from scratch ({}, {})-({}, {})", what, id, kept_extent.min.x,
            kept_extent.min.y, kept_extent.max.x, kept_extent.max.y, extent.min.x, extent.min.y, extent.max.x, extent.max.y);
    }
    // (A leaf never placed is never painted.)
    for (std::size_t at = 0; at < fresh.asked.size(); ++at)
        ASSERT_TRUE(!fresh.asked[at] || (measured.asked[at] && measured.asked[at]->width() == fresh.asked[at]->width())) << fmt::format("{}: measured leaf {} holds what it measured for another question", what, at)
                                                                                                                         << describe(measured.asked[at]) << " vs " << describe(fresh.asked[at]);
}

}

// A tree laid out frame after frame keeps the answers of subtrees alike to the last frame's. Random
// trees with random changes between frames (and frames with none, as a change of colour is to
// layout) must give every box exactly as a tree laid out from scratch, their measured leaves must
// hold what they measured for the same questions, and a frame that changed nothing measures
// nothing again.
TEST(KeptLayout, GivesEveryBoxAsLayoutFromScratchFrameAfterFrame)
{
    std::vector<Size<AvailableSpace>> const rooms { { AvailableSpace::definite(600), AvailableSpace::definite(400) },
        { AvailableSpace::definite(170), AvailableSpace::definite(90) }, { AvailableSpace::max_content(), AvailableSpace::max_content() },
        { AvailableSpace::definite(300), AvailableSpace::min_content() } };
    // Seeds beyond the range whose trees caught faults the range does not: a node placed early,
    // while its parent measured it, and kept at that parent's last placement of it, though its memo
    // had let go of the parent's other questions in between and its leaves had measured for them.
    std::vector<unsigned> seeds(600);
    std::iota(seeds.begin(), seeds.end(), 1u);
    seeds.insert(seeds.end(), { 2287, 8597, 15116 });
    std::size_t unchanged_frames = 0;
    for (bool repeat : { false, true })
        for (unsigned seed : seeds) {
            RandomTree random(seed);
            Shape shape = random.shape();
            LayoutTree kept;
            Measured now, earlier;
            // Repeating, nodes whose styles are as they were take the last frame's.
            std::vector<NodeStyle> styles;
            std::vector<NodeStyle>* repeating = repeat ? &styles : nullptr;
            std::size_t room = seed % rooms.size();
            for (int frame = 0; frame < 12; ++frame) {
                bool const unchanged = frame > 0 && frame % 3 == 0;
                if (frame > 0 && !unchanged) {
                    random.change(shape);
                    if (frame % 4 == 1)
                        room = (room + 1) % rooms.size();
                }
                kept.clear();
                std::swap(now, earlier);
                NodeId root = now.build(kept, shape, repeating);
                now.compute(kept, root, rooms[room], &earlier);
                std::string what = fmt::format("tree {}{} frame {} in {}x{}", seed, repeating ? " repeating" : "", frame, rooms[room].width.value, rooms[room].height.value);
                expect_as_from_scratch(kept, now, shape, rooms[room], what);
                // (A measured leaf laid out as the root is measured whenever it is laid out.)
                if (unchanged && shape.all_keyed() && !shape.children.empty()) {
                    EXPECT_EQ(now.calls, 0) << what;
                    ++unchanged_frames;
                }
            }
        }
    EXPECT_GT(unchanged_frames, 200u);
}

// A part of the tree laid out on its own first, as an element measures one, is placed by its
// parent after: frame after frame, with changes between them, every box is as from scratch.
TEST(KeptLayout, ASubtreeLaidOutOnItsOwnIsPlacedAgainByItsParent)
{
    for (bool repeat : { false, true })
        for (unsigned seed = 1; seed <= 600; ++seed) {
            RandomTree random(seed);
            Shape shape = random.shape();
            if (shape.children.empty())
                continue;
            LayoutTree kept;
            Measured now, earlier;
            std::vector<NodeStyle> styles;
            std::vector<NodeStyle>* repeating = repeat ? &styles : nullptr;
            Size<AvailableSpace> room { AvailableSpace::definite(500), AvailableSpace::definite(300) };
            for (int frame = 0; frame < 8; ++frame) {
                if (frame % 2 == 1)
                    random.change(shape);
                if (shape.children.empty())
                    break;
                kept.clear();
                std::swap(now, earlier);
                NodeId root = now.build(kept, shape, repeating);
                NodeId first = static_cast<NodeId>(shape.children.front().size() - 1);
                now.compute(kept, first, { AvailableSpace::definite(80), AvailableSpace::max_content() }, &earlier);
                now.compute(kept, root, room, &earlier);
                expect_as_from_scratch(kept, now, shape, room, fmt::format("tree {}{} frame {}", seed, repeating ? " repeating" : "", frame));
            }
        }
}

// Rows added to or taken from a list move every row after them to other places in the tree: those
// rows still keep their layout, and only what is new is measured, also where the nodes whose
// styles are as they were at their places take the last frame's.
TEST(KeptLayout, RowsMovedToOtherPlacesKeepTheirLayout)
{
    // Rows of two styles in turn, so that the places they move to held the other style.
    auto row = [](std::uint64_t content, float padding) {
        NodeStyle style;
        style.align_items = AlignItems::Center;
        style.padding.left = Dimension::length(padding);
        Shape leaf { NodeStyle {}, content, true, {} };
        leaf.style.flex_shrink = 0;
        return Shape { style, std::nullopt, true, { leaf } };
    };
    Shape list;
    list.style.flex_direction = FlexDirection::Column;
    for (std::uint64_t i = 0; i < 30; ++i)
        list.children.push_back(row((20 + i) * 100 + 12, i % 2 ? 6.0f : 4.0f));
    Size<AvailableSpace> const room { AvailableSpace::definite(300), AvailableSpace::definite(500) };
    struct Change {
        char const* what;
        void (*apply)(Shape&, Shape const& added);
    };
    Change const changes[] { { "a row added at the top", [](Shape& s, Shape const& added) { s.children.insert(s.children.begin(), added); } },
        { "a row added in the middle", [](Shape& s, Shape const& added) { s.children.insert(s.children.begin() + 15, added); } },
        { "the top row taken", [](Shape& s, Shape const&) { s.children.erase(s.children.begin()); } } };
    for (bool repeat : { false, true })
        for (Change const& change : changes) {
            Shape shape = list;
            LayoutTree kept;
            Measured now, earlier;
            std::vector<NodeStyle> styles;
            std::vector<NodeStyle>* repeating = repeat ? &styles : nullptr;
            now.compute(kept, now.build(kept, shape, repeating), room, nullptr);
            Shape const added = row(77 * 100 + 12, 4);
            change.apply(shape, added);
            kept.clear();
            std::swap(now, earlier);
            now.compute(kept, now.build(kept, shape, repeating), room, &earlier);
            std::string what = fmt::format("{}{}", change.what, repeat ? ", repeating" : "");
            expect_as_from_scratch(kept, now, shape, room, what);
            for (std::size_t at : now.measured)
                EXPECT_EQ(now.contents[at], 7712u) << what << ": a moved row's leaf was measured again";
        }
}

// Measured content without a key may change from one computation to the next: a root laid out
// again measures it again, also where other roots of the same tree were laid out in between, and
// the boxes of those stay as their own computations left them.
TEST(KeptLayout, ARootLaidOutAgainMeasuresItsLeavesWithoutAKeyAgain)
{
    struct Case {
        char const* what;
        // 0 lays out the first root, 1 the second; the content changes before the last.
        std::vector<int> order;
        float second_width;
    };
    Case const cases[] { { "the first twice", { 0, 0 }, 0 }, { "the first, the second, the first", { 0, 1, 0 }, 40 },
        { "the second, the first, the second, the first", { 1, 0, 1, 0 }, 40 } };
    for (Case const& c : cases) {
        LayoutTree tree;
        NodeStyle row;
        row.flex_direction = FlexDirection::Row;
        NodeId const first_leaf = tree.new_leaf_with_context(NodeStyle {}, 0);
        NodeId const first = tree.new_with_children(row, std::array { first_leaf });
        NodeId const second_leaf = tree.new_leaf_with_context(NodeStyle {}, 1);
        NodeId const second = tree.new_with_children(row, std::array { second_leaf });
        float width = 40;
        int calls = 0;
        auto measure = [&](std::uint64_t, Size<std::optional<float>>, Size<AvailableSpace>) {
            ++calls;
            return Size<float> { width, 10 };
        };
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            if (i + 1 == c.order.size())
                width = 70;
            calls = 0;
            tree.compute_layout(c.order[i] ? second : first, { AvailableSpace::max_content(), AvailableSpace::max_content() }, measure);
            EXPECT_GT(calls, 0) << c.what << ", computation " << i;
        }
        EXPECT_EQ(tree.layout(first).size.width, 70) << c.what;
        EXPECT_EQ(tree.layout(first_leaf).size.width, 70) << c.what;
        EXPECT_EQ(tree.layout(second).size.width, c.second_width) << c.what;
    }
}

// The index of subtrees by fingerprint is emptied by moving to its next generation: what an
// emptied generation held never comes back, neither when the slots are spread over a larger table
// nor when the count of generations comes round to the oldest again.
TEST(LayoutIndex, ForgetsWhatItHeldBeforeItWasEmptied)
{
    LayoutTree::Index index;
    index.add(0x1234, 7);
    index.add(0, 9);
    index.add(0x1234, 8);
    EXPECT_EQ(index.find(0x1234), std::optional<NodeId>(7));
    EXPECT_EQ(index.find(0), std::optional<NodeId>(9));

    index.clear();
    EXPECT_EQ(index.find(0x1234), std::nullopt);
    for (NodeId id = 0; id < 200; ++id)
        index.add(0x9e3779b97f4a7c15ull * (id + 1), id);
    for (NodeId id = 0; id < 200; ++id)
        EXPECT_EQ(index.find(0x9e3779b97f4a7c15ull * (id + 1)), std::optional<NodeId>(id));
    EXPECT_EQ(index.find(0x1234), std::nullopt);
    EXPECT_EQ(index.find(0), std::nullopt);

    index.clear();
    index.add(0x1234, 1);
    index.generation = std::numeric_limits<std::uint32_t>::max();
    index.add(0x5678, 2);
    index.clear();
    EXPECT_EQ(index.find(0x1234), std::nullopt);
    EXPECT_EQ(index.find(0x5678), std::nullopt);
    EXPECT_EQ(index.find(0x9e3779b97f4a7c15ull), std::nullopt);
    index.add(0x5678, 3);
    EXPECT_EQ(index.find(0x5678), std::optional<NodeId>(3));
}
