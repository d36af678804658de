#include "framework/layout/layout_internal.h"

#include <limits>
#include <utility>

namespace ivra::layout {

namespace {

struct Item {
    // Every member has its initial value below; a user-provided constructor keeps the list from
    // clearing each new item's memory first.
    Item() { }

    NodeId id = 0;
    NodeStyle const* style = nullptr;
    ResolvedBox const* box = nullptr;
    // Main start, main end, cross start, cross end.
    float margin[4] {};
    bool auto_margin[4] {};
    std::optional<float> min_main, max_main, min_cross, max_cross;
    std::optional<float> style_cross;
    float flex_basis = 0;
    float inner_flex_basis = 0;
    float hypothetical_main = 0;
    float target_main = 0;
    bool frozen = false;
    // The flex basis was a length, or a share of the container's main size.
    bool definite_basis = false;
    // The automatic minimum is still to be found; see `settle_minimum`.
    bool minimum_pending = false;
    float violation = 0;
    float hypothetical_cross = 0;
    float target_cross = 0;
    float main_offset = 0;
    float cross_offset = 0;
    AlignItems align = AlignItems::Stretch;

    float main_margins() const { return margin[0] + margin[1]; }
    float cross_margins() const { return margin[2] + margin[3]; }
    float outer_hypothetical_main() const { return hypothetical_main + main_margins(); }
    float outer_target_main() const { return target_main + main_margins(); }
    float outer_hypothetical_cross() const { return hypothetical_cross + cross_margins(); }
};

struct Line {
    std::size_t begin, end;
    float cross = 0;
    float offset = 0;
};

// Item and line lists of finished passes, kept for the next pass so that laying out a container
// does not allocate. Passes nest (a container's items are sized by their own passes), so each
// pass borrows a list of its own.
template<typename T>
class Borrowed {
public:
    Borrowed()
    {
        if (!spare().empty()) {
            m_list = std::move(spare().back());
            spare().pop_back();
            m_list.clear();
        }
    }
    ~Borrowed()
    {
        // A very deep tree nests thousands of passes; keep only as many lists as ordinary ones do.
        if (spare().size() < MAX_SPARE)
            spare().push_back(std::move(m_list));
    }
    Borrowed(Borrowed const&) = delete;
    Borrowed& operator=(Borrowed const&) = delete;
    std::vector<T>& operator*() { return m_list; }

private:
    static constexpr std::size_t MAX_SPARE = 64;
    static std::vector<std::vector<T>>& spare()
    {
        thread_local std::vector<std::vector<T>> lists;
        return lists;
    }
    std::vector<T> m_list;
};

}

Size<float> LayoutTree::Impl::flex(NodeId id, SizingInput const& input)
{
    // Most choices of the algorithm depend on the main axis: each axis gets code of its own.
    const FlexDirection direction = node(id).style.flex_direction;
    if (direction == FlexDirection::Row || direction == FlexDirection::RowReverse)
        return flex_along<true>(id, input);
    return flex_along<false>(id, input);
}

template<bool row>
Size<float> LayoutTree::Impl::flex_along(NodeId id, SizingInput const& input)
{
    NodeStyle const& s = node(id).style;
    bool const reverse = s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
    bool const wrap = s.flex_wrap != FlexWrap::NoWrap;
    bool const wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;

    const ResolvedBox box = box_for(id, input);
    OptSize known { input.known.width ? input.known.width : box.specified.width, input.known.height ? input.known.height : box.specified.height };
    bool const has_ratio = s.aspect_ratio && *s.aspect_ratio > 0;
    if (has_ratio && known.height && !known.width)
        known.width = ratio_width(id, box, *known.height, input.parent_size);
    // A height that comes from the ratio still grows to the content where the minimum is automatic:
    // the ratio gives the least height then, not the height.
    bool const ratio_grows = has_ratio && !known.height && ratio_grows_to_content(s, input.content_only);
    if (!known.width && !widthless_container) {
        // A container of content width finds that width first where its items take shares of
        // it, or where its ratio makes a height of it, and lays the items out in it then.
        // Containers inside one whose width is being found size as before, so nested ones cost a
        // pass more each, not twice as many.
        bool width_first = has_ratio && !known.height;
        for (NodeId child : node(id).children)
            width_first = width_first || (in_flow(node(child).style) && node(child).parent_width_matters);
        if (width_first) {
            std::optional<NodeId> outer = std::exchange(widthless_container, id);
            SizingInput probe = input;
            probe.perform = false;
            float width = flex(id, probe).width;
            widthless_container = outer;
            known.width = known.height ? width : clamp_size(clamp_by_ratio_limits(width, s, box), box.min.width, box.max.width);
        }
    }
    // No box is narrower than its padding and border, and a ratio works from the width it has.
    if (has_ratio && known.width)
        known.width = std::max(*known.width, box.pb_width());
    complete_by_ratio(known, s, box);
    std::optional<float> ratio_min_height;
    if (ratio_grows && known.width && known.height)
        ratio_min_height = std::exchange(known.height, std::nullopt);
    auto main_of = [](auto const& size) { return row ? size.width : size.height; };
    auto cross_of = [](auto const& size) { return row ? size.height : size.width; };
    auto make_size = [](auto main, auto cross) {
        using T = decltype(main);
        return row ? Size<T> { main, cross } : Size<T> { cross, main };
    };
    float pb_main = row ? box.pb_width() : box.pb_height();
    float pb_cross = row ? box.pb_height() : box.pb_width();
    float pb_main_start = row ? box.pb.left : box.pb.top;
    float pb_cross_start = row ? box.pb.top : box.pb.left;

    auto inner = [](std::optional<float> outer, float pb) { return outer ? std::optional(std::max(0.0f, *outer - pb)) : std::nullopt; };
    std::optional<float> inner_main = inner(main_of(known), pb_main);
    std::optional<float> inner_cross = inner(cross_of(known), pb_cross);
    std::optional<float> min_main = main_of(box.min), max_main = main_of(box.max);
    std::optional<float> min_cross = cross_of(box.min), max_cross = cross_of(box.max);
    if (ratio_min_height)
        (row ? min_cross : min_main) = ratio_min_height;

    AvailableSpace avail_main = main_of(input.available), avail_cross = cross_of(input.available);
    auto inner_avail = [](AvailableSpace a, float pb) { return a.is_definite() ? AvailableSpace::definite(std::max(0.0f, a.value - pb)) : a; };
    AvailableSpace item_avail_main = inner_main ? AvailableSpace::definite(*inner_main) : inner_avail(avail_main, pb_main);
    AvailableSpace item_avail_cross = inner_cross ? AvailableSpace::definite(*inner_cross) : inner_avail(avail_cross, pb_cross);

    // Percentages of the items refer to the container's content box where it is definite.
    OptSize cb = make_size(inner_main, inner_cross);
    bool const definite_height = height_is_definite(box, input);
    // A height from the ratio is one percentages may refer to, even where the content outgrows it.
    if (!definite_height)
        cb.height = has_ratio && known.width ? ratio_basis(s, box, *known.width) : std::nullopt;
    // Shares of an unknown width are shares of none.
    float const inner_width_for_margins = cb.width.value_or(0);
    // Shares of a height worked out from content are no gap, even once that height is known.
    float main_gap = (row ? s.gap.width : s.gap.height).resolve_or_zero(main_of(cb));
    float cross_gap = (row ? s.gap.height : s.gap.width).resolve_or_zero(cross_of(cb));

    AlignItems container_align = s.align_items.value_or(AlignItems::Stretch);
    Borrowed<Item> borrowed_items;
    std::vector<Item>& items = *borrowed_items;
    items.reserve(node(id).children.size());
    // Boxes that depend on this container's size are copied: the child's remembered ones change
    // while it is sized. The list never grows past its reserve, so the items can point into it.
    Borrowed<ResolvedBox> borrowed_boxes;
    std::vector<ResolvedBox>& boxes = *borrowed_boxes;
    boxes.reserve(node(id).children.size());
    for (NodeId child : node(id).children) {
        NodeStyle const& cs = node(child).style;
        if (cs.display == Display::None) {
            if (input.perform)
                hide(child);
            continue;
        }
        if (cs.position == Position::Absolute)
            continue;
        Item& item = items.emplace_back();
        item.id = child;
        item.style = &cs;
        ResolvedBox const& child_box = box_of(child, cb);
        item.box = node(child).fixed_box ? &child_box : &boxes.emplace_back(child_box);
        Dimension const* m[4] = { row ? &cs.margin.left : &cs.margin.top, row ? &cs.margin.right : &cs.margin.bottom,
            row ? &cs.margin.top : &cs.margin.left, row ? &cs.margin.bottom : &cs.margin.right };
        for (int k = 0; k < 4; ++k) {
            item.auto_margin[k] = m[k]->is_auto();
            item.margin[k] = m[k]->resolve_or_zero(inner_width_for_margins);
        }
        // Margins are kept in flow order: the start side is where items or lines begin.
        if (reverse)
            std::swap(item.margin[0], item.margin[1]), std::swap(item.auto_margin[0], item.auto_margin[1]);
        if (wrap_reverse)
            std::swap(item.margin[2], item.margin[3]), std::swap(item.auto_margin[2], item.auto_margin[3]);
        item.min_main = main_of(item.box->min);
        item.max_main = main_of(item.box->max);
        item.min_cross = cross_of(item.box->min);
        item.max_cross = cross_of(item.box->max);
        item.style_cross = cross_of(item.box->specified);
        item.align = cs.align_self.value_or(container_align);
    }

    bool const single_line = !wrap;
    // Only an auto cross size stretches; a share of an unknown size behaves as auto but does not.
    auto stretches = [&](Item const& item) {
        const Dimension& cross = row ? item.style->size.height : item.style->size.width;
        return item.align == AlignItems::Stretch && cross.is_auto() && !item.auto_margin[2] && !item.auto_margin[3];
    };
    // The cross size an item is measured with before lines exist: definite only when a single
    // line fills a definite container cross size and the item stretches. A row's height from its
    // ratio counts as definite here: its stretched items measure at it, and only what does not fit
    // in it (items that do not stretch, margins, minimums) makes the row taller. Sized by content
    // alone, the row is as tall as its items' content.
    std::optional<float> stretch_cross = inner_cross;
    if (!stretch_cross && row && ratio_min_height && !input.content_only)
        stretch_cross = inner(ratio_min_height, pb_cross);
    auto measuring_cross = [&](Item const& item) -> std::optional<float> {
        if (item.style_cross)
            return item.style_cross;
        if (single_line && stretch_cross && stretches(item))
            return std::max(clamp_size(*stretch_cross - item.cross_margins(), item.min_cross, item.max_cross), row ? item.box->pb_height() : item.box->pb_width());
        return std::nullopt;
    };
    // The item's cross size where it is definite before lines exist: set, or stretched in a
    // container whose cross size is definite.
    auto definite_cross = [&](Item const& item) { return cross_of(cb) ? measuring_cross(item) : item.style_cross; };
    auto cross_room = [&](Item const& item) {
        return item_avail_cross.is_definite() ? AvailableSpace::definite(std::max(0.0f, item_avail_cross.value - item.cross_margins())) : item_avail_cross;
    };
    // The item's border-box main size for its content, sized into the given main room.
    // With `base`, the size before the item's own main-axis limits, as a flex base size is.
    auto content_main = [&](Item const& item, AvailableSpace main_room, bool content_only = false, bool base = false) {
        OptSize k = make_size(std::optional<float> {}, definite_cross(item));
        Size<AvailableSpace> room = make_size(main_room, cross_room(item));
        SizingInput question { k, cb, room, false, content_only };
        // Only an item with limits of its own asks a question of its own.
        question.unlimited = make_size(base && (item.min_main || item.max_main), false);
        return main_of(compute(item.id, question));
    };

    auto cap_minimum = [&](Item const& item, float content) {
        // Only a size set on the item caps this; one carried over through an aspect ratio
        // does not (that is for replaced content, which elements are not).
        if (auto specified = main_of(item.box->specified))
            content = std::min(content, *specified);
        if (item.max_main)
            content = std::min(content, *item.max_main);
        // With a ratio, the cross-axis limits reach the main axis through it; the maximum only
        // where the cross size is not definite (the content's width then stands as it is).
        if (const auto& r = item.style->aspect_ratio; r && *r > 0) {
            auto through = [&](float cross) { return row ? cross * *r : cross / *r; };
            if (item.max_cross && !definite_cross(item))
                content = std::min(content, through(*item.max_cross));
            if (item.min_cross)
                content = std::max(content, through(*item.min_cross));
        }
        return std::max(content, row ? item.box->pb_width() : item.box->pb_height());
    };
    auto settle_minimum = [&](Item& item) {
        if (!item.minimum_pending)
            return;
        item.minimum_pending = false;
        item.min_main = cap_minimum(item, content_main(item, AvailableSpace::min_content(), true));
    };

    // Flex base and hypothetical main sizes. A share of a height worked out from content is no
    // share of a known height (but of the height a ratio gives, where there is one).
    bool const basis_known = row || !input.indefinite.height || input.flexed_height || box.specified.height;
    const std::optional<float> basis_main = basis_known ? inner_main : has_ratio ? cb.height
                                                                                 : std::nullopt;
    for (auto& item : items) {
        NodeStyle const& cs = *item.style;
        std::optional<float> basis = cs.flex_basis.resolve(basis_main);
        item.definite_basis = basis && !cs.flex_basis.is_auto();
        // A share of a column's height that is not known yet is the content's height, the set
        // height left out, as browsers take it; in a row it stands for the set width.
        bool const content_share = !row && cs.flex_basis.kind == Dimension::Kind::Percent;
        if (!basis && !content_share && cs.flex_basis.kind != Dimension::Kind::Length)
            // A set size is the base size as it is; the limits apply to the hypothetical size.
            basis = main_of(item.box->preferred) ? main_of(item.box->preferred) : main_of(item.box->size);
        if (!basis && cs.aspect_ratio && *cs.aspect_ratio > 0)
            if (auto c = definite_cross(item))
                basis = row ? *c * *cs.aspect_ratio : *c / *cs.aspect_ratio;
        std::optional<float> content_basis;
        if (!basis) {
            AvailableSpace room = item_avail_main.kind == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content() : AvailableSpace::max_content();
            basis = content_basis = content_main(item, room, content_share, true);
        }
        float pb = row ? item.box->pb_width() : item.box->pb_height();
        item.flex_basis = std::max(*basis, pb);
        item.inner_flex_basis = item.flex_basis - pb;

        // The automatic minimum keeps an item from shrinking below its content, unless it scrolls.
        Dimension const& min_style = row ? cs.min_size.width : cs.min_size.height;
        if (!item.min_main && min_style.is_auto() && !is_scroll_container(cs, row)) {
            // A leaf without content is its padding and border; a column item whose height came
            // from its content already has its answer, as heights do not depend on the room.
            Node const& n = node(item.id);
            bool plain_leaf = n.children.empty() && !n.context;
            bool no_main_limits = (row ? cs.size.width : cs.size.height).is_auto() && (row ? cs.max_size.width : cs.max_size.height).is_auto();
            bool const item_ratio = cs.aspect_ratio && *cs.aspect_ratio > 0;
            std::optional<float> known_cross = item_ratio ? definite_cross(item) : std::nullopt;
            if (plain_leaf && known_cross)
                // Its content size is the one its cross size gives through the ratio.
                item.min_main = cap_minimum(item, std::max(pb, row ? *known_cross * *cs.aspect_ratio : *known_cross / *cs.aspect_ratio));
            else if (plain_leaf)
                item.min_main = cap_minimum(item, row ? ratio_floor(cs, *item.box) : pb);
            else if (!row && content_basis && no_main_limits)
                item.min_main = cap_minimum(item, *content_basis);
            else if (content_basis)
                // A base size from the content is its max-content size, which no min-content size
                // exceeds: the minimum only matters once the line shrinks, so it waits till then.
                item.minimum_pending = true;
            else
                item.min_main = cap_minimum(item, content_main(item, AvailableSpace::min_content(), true));
        }
        item.hypothetical_main = clamp_size(item.flex_basis, item.min_main, item.max_main);
    }

    // The container's main size where it is not given.
    auto sum_outer = [&](std::size_t b, std::size_t e) {
        float total = 0;
        for (std::size_t i = b; i < e; ++i)
            total += items[i].outer_hypothetical_main();
        return total + (e > b ? main_gap * static_cast<float>(e - b - 1) : 0);
    };
    if (!inner_main && row && !items.empty()) {
        // A row's intrinsic widths come from its items; a known room then fits the row between its
        // minimum and maximum.
        float max_content = 0, min_content = 0;
        for (auto& item : items) {
            // An item contributes its content or its preferred size, whichever is larger, held to
            // its flex base size where it cannot grow (as a maximum) or shrink (as a minimum).
            settle_minimum(item);
            auto contribution = [&](AvailableSpace room) {
                float size = content_main(item, room);
                if (auto preferred = main_of(item.box->size))
                    size = std::max(size, *preferred);
                // The narrowest a wrapping row can be is its widest item's plain contribution:
                // every item may stand on a line of its own, so flexing plays no part.
                if (!(wrap && room.kind == AvailableSpace::Kind::MinContent)) {
                    if (item.style->flex_grow == 0)
                        size = std::min(size, item.flex_basis);
                    if (item.style->flex_shrink == 0)
                        size = std::max(size, item.flex_basis);
                }
                return clamp_size(size, item.min_main, item.max_main) + item.main_margins();
            };
            float max_c = avail_main.kind == AvailableSpace::Kind::MinContent ? 0 : contribution(AvailableSpace::max_content());
            float min_c = avail_main.kind == AvailableSpace::Kind::MaxContent ? 0 : contribution(AvailableSpace::min_content());
            max_content += max_c;
            min_content = wrap ? std::max(min_content, min_c) : min_content + min_c;
        }
        float gaps = main_gap * static_cast<float>(items.size() - 1);
        max_content += gaps;
        if (!wrap)
            min_content += gaps;
        float fit = avail_main.kind == AvailableSpace::Kind::MaxContent ? max_content
            : avail_main.kind == AvailableSpace::Kind::MinContent       ? min_content
                                                                        : std::min(max_content, std::max(min_content, avail_main.value - pb_main));
        inner_main = inner(clamp_size(fit + pb_main, min_main, max_main), pb_main);
    }

    // Lines.
    Borrowed<Line> borrowed_lines;
    std::vector<Line>& lines = *borrowed_lines;
    {
        float limit = std::numeric_limits<float>::infinity();
        if (inner_main)
            limit = *inner_main;
        else if (!row && ratio_min_height)
            // A column's height from its ratio is the room its lines break in, though the
            // longest line may make it taller.
            limit = std::max(0.0f, *ratio_min_height - pb_main);
        else if (max_main)
            limit = std::max(0.0f, *max_main - pb_main);
        else if (row && item_avail_main.kind == AvailableSpace::Kind::MinContent)
            // The narrowest a wrapping row can be puts every item on a line of its own; heights
            // have no such narrowest form.
            limit = 0;
        std::size_t begin = 0;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].outer_hypothetical_main();
            if (wrap && i > begin && used + main_gap + outer > limit) {
                lines.push_back({ begin, i });
                begin = i;
                used = 0;
            }
            used += (i > begin ? main_gap : 0) + outer;
        }
        if (begin < items.size() || lines.empty())
            lines.push_back({ begin, items.size() });
    }
    if (!inner_main) {
        float longest = 0;
        for (auto& line : lines)
            longest = std::max(longest, sum_outer(line.begin, line.end));
        inner_main = inner(clamp_size(longest + pb_main, min_main, max_main), pb_main);
    }

    // Resolve the flexible lengths of each line.
    for (auto& line : lines) {
        float used = sum_outer(line.begin, line.end);
        bool grow = used < *inner_main;
        if (!grow)
            for (std::size_t i = line.begin; i < line.end; ++i)
                settle_minimum(items[i]);
        float gaps = line.end > line.begin ? main_gap * static_cast<float>(line.end - line.begin - 1) : 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            float factor = grow ? item.style->flex_grow : item.style->flex_shrink;
            item.target_main = item.hypothetical_main;
            item.frozen = factor == 0 || (grow && item.flex_basis > item.hypothetical_main) || (!grow && item.flex_basis < item.hypothetical_main);
        }
        auto free_space = [&] {
            float taken = gaps;
            for (std::size_t i = line.begin; i < line.end; ++i)
                taken += items[i].frozen ? items[i].outer_target_main() : items[i].flex_basis + items[i].main_margins();
            return *inner_main - taken;
        };
        float initial_free = free_space();
        while (true) {
            bool any = false;
            float factors = 0;
            for (std::size_t i = line.begin; i < line.end; ++i)
                if (!items[i].frozen) {
                    any = true;
                    factors += grow ? items[i].style->flex_grow : items[i].style->flex_shrink;
                }
            if (!any)
                break;
            float remaining = free_space();
            if (factors < 1) {
                float scaled = initial_free * factors;
                if (std::abs(scaled) < std::abs(remaining))
                    remaining = scaled;
            }
            if (grow) {
                for (std::size_t i = line.begin; i < line.end; ++i)
                    if (!items[i].frozen)
                        items[i].target_main = items[i].flex_basis + (factors > 0 ? remaining * items[i].style->flex_grow / factors : 0);
            } else {
                float scaled_total = 0;
                for (std::size_t i = line.begin; i < line.end; ++i)
                    if (!items[i].frozen)
                        scaled_total += items[i].style->flex_shrink * items[i].inner_flex_basis;
                for (std::size_t i = line.begin; i < line.end; ++i)
                    if (!items[i].frozen) {
                        float ratio = scaled_total > 0 ? items[i].style->flex_shrink * items[i].inner_flex_basis / scaled_total : 0;
                        items[i].target_main = items[i].flex_basis + remaining * ratio;
                    }
            }
            float total_violation = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& item = items[i];
                if (item.frozen)
                    continue;
                // No box gets smaller than its padding and border.
                float clamped = std::max(row ? item.box->pb_width() : item.box->pb_height(), clamp_size(item.target_main, item.min_main, item.max_main));
                item.violation = clamped - item.target_main;
                item.target_main = clamped;
                total_violation += item.violation;
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& item = items[i];
                if (item.frozen)
                    continue;
                if (total_violation == 0 || (total_violation > 0 && item.violation > 0) || (total_violation < 0 && item.violation < 0))
                    item.frozen = true;
            }
            if (total_violation == 0)
                break;
        }
    }

    // Hypothetical cross sizes and the cross size of each line.
    // An item's flexed height is definite (a ratio can make a width of it, percentages refer to
    // it) only where the column's own height is.
    bool const definite_main = row || main_of(box.specified) || (main_of(input.known) && !input.indefinite.height);
    auto cross_for = [&](Item& item, std::optional<float> cross) {
        OptSize k = make_size(std::optional(item.target_main), cross);
        Size<AvailableSpace> room = make_size(AvailableSpace::definite(item.target_main), cross_room(item));
        SizingInput question { k, cb, room, false };
        question.indefinite.height = !definite_main && !item.definite_basis;
        question.flexed_height = !row;
        return cross_of(compute(item.id, question));
    };
    for (auto& item : items) {
        std::optional<float> cross = measuring_cross(item);
        bool const ratio = item.style->aspect_ratio && *item.style->aspect_ratio > 0;
        if (!cross && !row && ratio && !inner_cross) {
            // The column's own width, where unknown, comes from the items' content widths alone,
            // whether its height is known or not; once the width is known, an item's width
            // follows its flexed height through the ratio.
            OptSize k {};
            Size<AvailableSpace> room = make_size(AvailableSpace::max_content(), cross_room(item));
            item.hypothetical_cross = cross_of(compute(item.id, SizingInput { k, cb, room, false }));
            continue;
        }
        // A width from a set height through the ratio is no narrower than the content; one from a
        // flexed height is what the ratio makes of it.
        if (!cross && !row && ratio)
            cross = item.box->specified.height ? ratio_width(item.id, *item.box, item.target_main, cb)
                                               : clamp_size(item.target_main * *item.style->aspect_ratio, item.min_cross, item.max_cross);
        item.hypothetical_cross = cross ? *cross : cross_for(item, std::nullopt);
    }
    if (single_line && inner_cross)
        lines[0].cross = *inner_cross;
    else {
        for (auto& line : lines)
            for (std::size_t i = line.begin; i < line.end; ++i)
                line.cross = std::max(line.cross, items[i].outer_hypothetical_cross());
        if (single_line)
            lines[0].cross = clamp_size(lines[0].cross + pb_cross, min_cross, max_cross) - pb_cross;
    }

    float lines_cross = 0;
    for (auto& line : lines)
        lines_cross += line.cross;
    lines_cross += cross_gap * static_cast<float>(lines.size() - 1);
    if (!inner_cross) {
        // A wrapping column of unknown width fits between its widest line (the narrowest it gets,
        // as browsers make it) and all its lines side by side, as a shrink-to-fit width does.
        float content_cross = lines_cross;
        if (!row && wrap && avail_cross.kind != AvailableSpace::Kind::MaxContent) {
            float widest = 0;
            for (auto& line : lines)
                widest = std::max(widest, line.cross);
            content_cross = avail_cross.kind == AvailableSpace::Kind::MinContent ? widest
                                                                                 : std::min(lines_cross, std::max(widest, avail_cross.value - pb_cross));
        }
        inner_cross = inner(clamp_size(content_cross + pb_cross, min_cross, max_cross), pb_cross);
    }
    float outer_main = *inner_main + pb_main;
    float outer_cross = *inner_cross + pb_cross;
    Size<float> size = make_size(outer_main, outer_cross);
    // Sizing is done; the rest places the items.
    if (!input.perform)
        return size;

    // Lines stretch into free cross space unless the container packs them.
    AlignContent align_content = s.align_content.value_or(AlignContent::Stretch);
    if (!single_line && align_content == AlignContent::Stretch && *inner_cross > lines_cross) {
        float extra = (*inner_cross - lines_cross) / static_cast<float>(lines.size());
        for (auto& line : lines)
            line.cross += extra;
        lines_cross = *inner_cross;
    }

    // Stretched items take the line's cross size.
    for (auto& line : lines)
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            item.target_cross = item.hypothetical_cross;
            if (stretches(item))
                item.target_cross = std::max(clamp_size(line.cross - item.cross_margins(), item.min_cross, item.max_cross), row ? item.box->pb_height() : item.box->pb_width());
        }

    // Main-axis placement, in flow order from the main start.
    AlignContent justify = s.justify_content.value_or(AlignContent::FlexStart);
    if (justify == AlignContent::Start)
        justify = reverse ? AlignContent::FlexEnd : AlignContent::FlexStart;
    else if (justify == AlignContent::End)
        justify = reverse ? AlignContent::FlexStart : AlignContent::FlexEnd;
    for (auto& line : lines) {
        std::size_t count = line.end - line.begin;
        float used = main_gap * static_cast<float>(count - 1);
        int auto_margins = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            used += items[i].outer_target_main();
            auto_margins += items[i].auto_margin[0] + items[i].auto_margin[1];
        }
        float free = *inner_main - used;
        float start = 0, between = 0;
        if (free > 0 && auto_margins > 0) {
            float share = free / static_cast<float>(auto_margins);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (items[i].auto_margin[0])
                    items[i].margin[0] = share;
                if (items[i].auto_margin[1])
                    items[i].margin[1] = share;
            }
        } else {
            float n = static_cast<float>(count);
            switch (justify) {
            case AlignContent::FlexEnd: start = free; break;
            case AlignContent::Center: start = free / 2; break;
            case AlignContent::SpaceBetween:
                if (free > 0 && count > 1)
                    between = free / (n - 1);
                break;
            case AlignContent::SpaceAround:
                // Overflowing distributions fall back to the container's start edge (the left or
                // top, whatever the direction) rather than spilling both ways.
                if (free > 0)
                    between = free / n, start = between / 2;
                else
                    start = reverse ? free : 0;
                break;
            case AlignContent::SpaceEvenly:
                if (free > 0)
                    between = free / (n + 1), start = between;
                else
                    start = reverse ? free : 0;
                break;
            default: break;
            }
        }
        float position = start;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            position += item.margin[0];
            item.main_offset = position;
            position += item.target_main + item.margin[1] + main_gap + between;
        }
    }

    // Lines along the cross axis, in flow order from the cross start.
    {
        float free = *inner_cross - lines_cross;
        float n = static_cast<float>(lines.size());
        float start = 0, between = 0;
        AlignContent packing = align_content;
        if (packing == AlignContent::Start)
            packing = wrap_reverse ? AlignContent::FlexEnd : AlignContent::FlexStart;
        else if (packing == AlignContent::End)
            packing = wrap_reverse ? AlignContent::FlexStart : AlignContent::FlexEnd;
        if (!single_line) {
            switch (packing) {
            case AlignContent::FlexEnd: start = free; break;
            case AlignContent::Center: start = free / 2; break;
            case AlignContent::SpaceBetween:
                if (free > 0 && lines.size() > 1)
                    between = free / (n - 1);
                break;
            case AlignContent::SpaceAround:
                if (free > 0)
                    between = free / n, start = between / 2;
                else
                    start = wrap_reverse ? free : 0;
                break;
            case AlignContent::SpaceEvenly:
                if (free > 0)
                    between = free / (n + 1), start = between;
                else
                    start = wrap_reverse ? free : 0;
                break;
            default: break;
            }
        }
        float position = start;
        for (auto& line : lines) {
            line.offset = position;
            position += line.cross + cross_gap + between;
        }
    }

    // Each item within its line.
    for (auto& line : lines)
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            float free = line.cross - item.target_cross - item.cross_margins();
            float offset = 0;
            if (item.auto_margin[2] && item.auto_margin[3])
                offset = std::max(0.0f, free / 2);
            else if (item.auto_margin[2])
                offset = std::max(0.0f, free);
            else if (item.auto_margin[3])
                offset = 0;
            else {
                AlignItems a = item.align;
                if (a == AlignItems::Start)
                    a = wrap_reverse ? AlignItems::FlexEnd : AlignItems::FlexStart;
                else if (a == AlignItems::End)
                    a = wrap_reverse ? AlignItems::FlexStart : AlignItems::FlexEnd;
                if (a == AlignItems::FlexEnd)
                    offset = free;
                else if (a == AlignItems::Center)
                    offset = free / 2;
            }
            item.cross_offset = line.offset + offset + item.margin[2];
        }

    OptSize final_cb = make_size(inner_main, inner_cross);
    if (!definite_height)
        final_cb.height.reset();
    for (auto& item : items) {
        OptSize k = make_size(std::optional(item.target_main), std::optional(item.target_cross));
        Size<AvailableSpace> room = make_size(AvailableSpace::definite(item.target_main), AvailableSpace::definite(item.target_cross));
        SizingInput final_input { k, final_cb, room, true };
        // A height worked out from content stays indefinite for the item's children: in a row
        // unless it was set or stretched, in a column unless set, the column's own is definite or
        // the item's basis was definite (a length, or a share of the column's height).
        // A size that follows from the aspect ratio and a definite other size is definite too (in
        // a row the item finds that size itself: its content may have made it taller).
        bool ratio = item.style->aspect_ratio.has_value();
        bool height_set = item.style->size.height.resolve(final_cb.height).has_value();
        final_input.indefinite.height = row ? !item.style_cross && !stretches(item)
                                            : !height_set && !definite_height && !item.definite_basis && !(ratio && (item.style_cross || stretches(item)));
        final_input.flexed_height = !row;
        Size<float> item_size = compute(item.id, final_input);
        float main_pos = reverse ? *inner_main - item.main_offset - main_of(item_size) : item.main_offset;
        float cross_pos = wrap_reverse ? *inner_cross - item.cross_offset - cross_of(item_size) : item.cross_offset;
        Point<float> offset = relative_offset(*item.style, final_cb);
        Point<float> location = row ? Point<float> { pb_main_start + main_pos, pb_cross_start + cross_pos }
                                    : Point<float> { pb_cross_start + cross_pos, pb_main_start + main_pos };
        node(item.id).layout = NodeLayout { { location.x + offset.x, location.y + offset.y }, item_size };
    }
    place_absolute_children(id, size, box);
    return size;
}

}
