#include "framework/layout/layout_internal.h"

namespace ivra::layout {

namespace {

// One block container sized, and laid out where asked: its children stack from its top, each as
// wide as it unless the child says otherwise.
class BlockPass {
public:
    BlockPass(LayoutTree::Impl& impl, NodeId id, SizingInput const& input)
        : m_impl(impl)
        , m_id(id)
        , m_input(input)
        , m_style(impl.node(id).style)
        , m_box(impl.box_for(id, input))
    {
    }

    Size<float> run();

private:
    float shrink_to_fit_width() const;
    // Stacks the children and returns where the last one's bottom margin ends.
    float stack_children();
    // The border-box size the child is given before it is sized: its own width, else the
    // container's less its margins.
    OptSize child_known(NodeId child, ResolvedBox const& cbox, Edges<float> const& margin) const;

    LayoutTree::Impl& m_impl;
    NodeId m_id;
    SizingInput const& m_input;
    NodeStyle const& m_style;
    ResolvedBox const m_box;
    OptSize m_known;
    float m_inner_width = 0;
    std::optional<float> m_inner_height;
    // What percentages of the children refer to.
    OptSize m_cb;
};

Size<float> BlockPass::run()
{
    m_known = known_size(m_input, m_box);
    if (!m_known.width && m_known.height && has_ratio(m_style))
        m_known.width = m_impl.ratio_width(m_id, m_box, *m_known.height, m_input.parent_size, m_input.measuring());
    if (!m_known.width)
        m_known.width = shrink_to_fit_width();
    float const width = std::max(*m_known.width, m_box.pb_width());
    m_inner_width = std::max(0.0f, width - m_box.pb_width());
    bool const from_ratio = !m_known.height && has_ratio(m_style);
    if (from_ratio)
        m_known.height = clamp_size(width / *m_style.aspect_ratio, m_box.min.height, m_box.max.height);
    m_inner_height = inner_size(m_known.height, m_box.pb_height());
    m_cb = { m_inner_width, height_is_definite(m_box, m_input) || from_ratio ? m_inner_height : ratio_basis(m_style, m_box, width) };

    float const content_bottom = stack_children();
    float height = m_known.height ? *m_known.height : clamp_size(content_bottom + m_box.pb.bottom, m_box.min.height, m_box.max.height);
    if (from_ratio)
        height = ratio_height(m_style, m_box, width, content_bottom + m_box.pb.bottom, m_input.content_only());
    Size<float> size { width, std::max(height, m_box.pb_height()) };
    if (m_input.places())
        m_impl.place_absolute_children(m_id, size, m_box);
    return size;
}

// The widest child, limited by the room when the room is known.
float BlockPass::shrink_to_fit_width() const
{
    float max_content = m_known.height || !m_input.ratio_floors_width() ? m_box.pb_width() : ratio_floor(m_style, m_box), min_content = max_content;
    auto kind = m_input.available.width.kind;
    // Shares of a definite height resolve while the width is found; shares of the width do not.
    OptSize parent { std::nullopt, m_known.height && height_is_definite(m_box, m_input) ? inner_size(m_known.height, m_box.pb_height()) : std::nullopt };
    for (NodeId child : m_impl.node(m_id).children()) {
        NodeStyle const& cs = m_impl.node(child).style;
        if (!in_flow(cs))
            continue;
        float margins = cs.margin.left.resolve_or_zero(std::nullopt) + cs.margin.right.resolve_or_zero(std::nullopt);
        if (kind != AvailableSpace::Kind::MinContent)
            max_content = std::max(max_content, m_impl.intrinsic_width(child, AvailableSpace::Kind::MaxContent, parent, m_input.measuring()) + margins + m_box.pb_width());
        if (kind != AvailableSpace::Kind::MaxContent)
            min_content = std::max(min_content, m_impl.intrinsic_width(child, AvailableSpace::Kind::MinContent, parent, m_input.measuring()) + margins + m_box.pb_width());
    }
    float width = kind == AvailableSpace::Kind::MaxContent ? max_content
        : kind == AvailableSpace::Kind::MinContent         ? min_content
                                                           : std::min(max_content, std::max(min_content, m_input.available.width.value));
    if (!m_known.height)
        width = clamp_by_ratio_limits(width, m_style, m_box);
    return clamp_size(width, m_box.min.width, m_box.max.width);
}

OptSize BlockPass::child_known(NodeId child, ResolvedBox const& cbox, Edges<float> const& margin) const
{
    NodeStyle const& cs = m_impl.node(child).style;
    // A height from the ratio is left to the child, which may grow it to its content; a width
    // from the ratio is no narrower than the child's content.
    OptSize known { cbox.specified.width, cbox.specified.height };
    if (!known.width && known.height && has_ratio(cs))
        known.width = m_impl.ratio_width(child, cbox, *known.height, m_cb, m_input.measuring());
    if (!known.width) {
        float fill = m_inner_width - margin.left - margin.right;
        // A height that will come from the ratio is at least the padding and border.
        if (!known.height)
            fill = std::max(clamp_by_ratio_limits(fill, cs, cbox), ratio_floor(cs, cbox));
        known.width = clamp_size(fill, cbox.min.width, cbox.max.width);
    }
    return known;
}

float BlockPass::stack_children()
{
    float cursor = m_box.pb.top;
    // Margins of neighbouring children collapse: the largest positive one plus the most negative.
    float pending_positive = 0, pending_negative = 0;
    bool first = true;
    float const w = m_inner_width;
    for (NodeId child : m_impl.node(m_id).children()) {
        if (!m_impl.flows(child, m_input))
            continue;
        NodeStyle const& cs = m_impl.node(child).style;
        ResolvedBox cbox = resolve_box(cs, m_cb);
        Edges<float> margin { cs.margin.top.resolve_or_zero(w), cs.margin.right.resolve_or_zero(w), cs.margin.bottom.resolve_or_zero(w),
            cs.margin.left.resolve_or_zero(w) };
        OptSize known = child_known(child, cbox, margin);
        float free = w - *known.width - margin.left - margin.right;
        if (cs.margin.left.is_auto() && cs.margin.right.is_auto())
            margin.left = std::max(0.0f, free / 2);
        else if (cs.margin.left.is_auto())
            margin.left = std::max(0.0f, free);

        Size<AvailableSpace> room { AvailableSpace::definite(std::max(0.0f, w - margin.left - margin.right)),
            m_inner_height ? AvailableSpace::definite(*m_inner_height) : m_input.available.height };
        Size<float> size = m_impl.compute(child, SizingInput { known, m_cb, room, m_input.goal });

        float top = margin.top;
        float positive = std::max({ pending_positive, top, 0.0f }), negative = std::min({ pending_negative, top, 0.0f });
        float y = cursor + (first ? top : positive + negative);
        if (m_input.places()) {
            Point<float> offset = m_impl.relative_offset(cs, m_cb);
            m_impl.node(child).layout = NodeLayout { { m_box.pb.left + margin.left + offset.x, y + offset.y }, size };
        }
        cursor = y + size.height;
        pending_positive = std::max(0.0f, margin.bottom);
        pending_negative = std::min(0.0f, margin.bottom);
        first = false;
    }
    return cursor + pending_positive + pending_negative;
}

}

Size<float> LayoutTree::Impl::block(NodeId id, SizingInput const& input)
{
    return BlockPass(*this, id, input).run();
}

}
