/*
 * Lets elements draw above their surroundings while staying inside the nearest enclosing layer. A
 * thread-local stack links the two classes: a Layer pushes a frame around its child's layout and
 * again around its prepaint, and a Raised inside finds the top frame and leaves its child there.
 * The Layer then prepaints the collected entries itself and paints them after its own content.
 * With no frame open, a Raised lays out normally and hands its child to the window's deferred
 * draws.
 */
#include "components/primitives/layer.h"

#include <algorithm>

#include "base/fatal.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::primitives::layer {

namespace {

// One frame per layer being laid out or prepainted, innermost last. Only the main thread draws.
thread_local std::vector<std::vector<RaisedEntry>> t_stack;

}

namespace detail {

std::vector<RaisedEntry> pop_frame()
{
    if (t_stack.empty())
        base::fatal("a layer pops what it pushed");
    auto frame = std::move(t_stack.back());
    t_stack.pop_back();
    return frame;
}

}

namespace {

// Runs `step` with the element-id stack replaced by `path`, then puts the old stack back.
template<typename Step>
void with_id_path(ivra::Window& window, std::vector<ivra::ElementId> const& path, Step&& step)
{
    // A copy is needed because the pops below empty the window's stack. Entries run after the tree
    // walk has left their place, so the ids they stood under have to be re-entered by hand.
    std::vector<ivra::ElementId> saved(window.element_id_stack().begin(), window.element_id_stack().end());
    for (std::size_t i = 0; i < saved.size(); ++i)
        window.pop_element_id();
    for (auto const& id : path)
        window.enter_element_id(id);
    step();
    for (std::size_t i = 0; i < path.size(); ++i)
        window.pop_element_id();
    for (auto& id : saved)
        window.enter_element_id(std::move(id));
}

}

std::pair<ivra::LayoutId, Layer::RequestLayoutState> Layer::request_layout(ivra::GlobalElementId const*, ivra::Window& window, ivra::App& app)
{
    // An open frame during layout is what tells a Raised below that it is in a layer and should
    // take no room.
    t_stack.emplace_back();
    ivra::LayoutId id = m_child.request_layout(window, app);
    // Raised elements register when they prepaint; what layout left here is dropped.
    detail::pop_frame();
    return { id, {} };
}

Layer::PrepaintState Layer::prepaint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels>, RequestLayoutState&, ivra::Window& window, ivra::App& app)
{
    t_stack.emplace_back();
    m_child.prepaint(window, app);
    auto entries = detail::pop_frame();
    // Ascending order puts higher priorities on top, and stability keeps registration order among
    // equals: priorities 0, 1, 0 draw as first, third, second.
    std::stable_sort(entries.begin(), entries.end(), [](RaisedEntry const& a, RaisedEntry const& b) { return a.priority < b.priority; });
    ivra::AvailableSize viewport { ivra::AvailableSpace::definite(window.viewport_size().width), ivra::AvailableSpace::definite(window.viewport_size().height) };
    // This layer's frame is already popped, so something raised inside an entry registers with a
    // layer of its own or one further out.
    for (auto& entry : entries)
        with_id_path(window, entry.id_path, [&] { entry.element.prepaint_as_root(entry.offset, viewport, window, app); });
    return { std::move(entries) };
}

void Layer::paint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels>, RequestLayoutState&, PrepaintState& state, ivra::Window& window, ivra::App& app)
{
    // Raised::paint is empty, so the entries are not painted twice.
    m_child.paint(window, app);
    for (auto& entry : state.entries)
        with_id_path(window, entry.id_path, [&] { entry.element.paint(window, app); });
}

std::pair<ivra::LayoutId, Raised::RequestLayoutState> Raised::request_layout(ivra::GlobalElementId const*, ivra::Window& window, ivra::App& app)
{
    // Remembered for prepaint, which must take the same branch: only outside a layer has the child
    // been laid out here.
    m_in_layer = !t_stack.empty();
    if (!m_in_layer) {
        if (!m_child)
            base::fatal("a raised element lays out once");
        return { m_child->request_layout(window, app), {} };
    }
    // Inside a layer the element takes no room: its siblings lay out as if it were absent.
    ivra::Style style;
    style.position = ivra::Position::Absolute;
    return { window.request_layout(style, std::span<ivra::LayoutId const>()), {} };
}

Raised::PrepaintState Raised::prepaint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState&, ivra::Window& window, ivra::App&)
{
    if (!m_child)
        base::fatal("a raised element prepaints once");
    ivra::ElementBox child = std::move(*m_child);
    // A moved-from optional still counts as holding a value; the reset makes the check above catch
    // a second prepaint.
    m_child.reset();
    if (m_in_layer) {
        if (t_stack.empty())
            base::fatal("a nested element prepaints in its layer");
        auto path = window.element_id_stack();
        // The origin of the empty absolute node marks where the element would have stood and
        // becomes its drawing offset.
        t_stack.back().push_back(RaisedEntry { { path.begin(), path.end() }, std::move(child), bounds.origin, m_priority });
        return {};
    }
    window.defer_draw(std::move(child), window.element_offset(), m_priority);
    return {};
}

// The Layer sits inside the Raised, so popups within the content gather above it and the whole
// moves up together, at the default priority 0.
Raised raised_layer(ivra::ElementId id, ivra::ElementBox content)
{
    return Raised(std::move(id), ivra::ElementBox::make(Layer(std::move(content))));
}

}
