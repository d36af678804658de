#include "framework/layout/layout_tree.h"

#include <cmath>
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

// Builds the same random tree into any number of layout trees.
class RandomTree {
public:
    explicit RandomTree(unsigned seed)
        : m_random(seed)
    {
    }

    NodeId build(LayoutTree& tree) { return node(tree, 0, Display::Flex); }

private:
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

    NodeId node(LayoutTree& tree, int depth, Display parent)
    {
        bool const leaf = depth >= 4 || chance(0.2 + 0.15 * depth);
        NodeStyle s = style(leaf, parent);
        if (leaf) {
            // Most leaves have content that wraps like text: its context packs a natural width
            // and a line height.
            if (chance(0.6))
                return tree.new_leaf_with_context(s, static_cast<std::uint64_t>(between(10, 240)) * 100 + static_cast<std::uint64_t>(between(8, 20)));
            return tree.new_leaf(s);
        }
        std::vector<NodeId> children;
        for (int i = between(1, 5); i > 0; --i)
            children.push_back(node(tree, depth + 1, s.display));
        return tree.new_with_children(s, children);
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
    for (unsigned seed = 1; seed <= 3000; ++seed)
        for (auto [width, height] : rooms) {
            LayoutTree shared, apart;
            apart.set_shared_answers(false);
            NodeId root = RandomTree(seed).build(shared);
            RandomTree(seed).build(apart);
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
