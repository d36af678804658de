/*
 * Collects one frame's primitives into a list per kind and serves them back as draw batches. Each
 * insertion takes its order from the bounds tree, or from the innermost open layer, and is also
 * logged so that a later scene can replay it. Once painting is done, finish sorts the lists, and
 * BatchIterator then merges them by order and kind. Iterating before finish would break the merge,
 * which looks only at the front of each list.
 */
#include "framework/scene/scene.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "base/fatal.h"

namespace ivra::scene {

void Scene::clear()
{
    // Emptying the tree restarts the orders for the new frame. The sort scratch is left out on
    // purpose of reuse: its buffers serve the next finish.
    m_primitive_bounds.clear();
    m_paint_operations.clear();
    m_layer_stack.clear();
    m_shadows.clear();
    m_quads.clear();
    m_paths.clear();
    m_underlines.clear();
    m_monochrome_sprites.clear();
    m_subpixel_sprites.clear();
    m_polychrome_sprites.clear();
    m_surfaces.clear();
    m_sprite_changes.clear();
}

void Scene::insert_primitive(Primitive primitive)
{
    auto [bounds, mask] = std::visit([](auto const& p) { return std::pair { p.bounds, p.content_mask }; }, primitive);
    ScaledBounds clipped = bounds.intersect(mask);
    // Written as negated comparisons so that a NaN size is dropped too. A dropped primitive does
    // not reach the log either, so the operation count stays put.
    if (!(clipped.size.width > 0) || !(clipped.size.height > 0))
        return;
    // Inside a layer the primitive takes the layer's order and adds nothing to the tree; the
    // bounds given to push_layer stand for the whole content there.
    DrawOrder order = m_layer_stack.empty() ? m_primitive_bounds.insert(clipped) : m_layer_stack.back();

    std::visit(
        [&](auto& p) {
            using T = std::decay_t<decltype(p)>;
            // The order is written into the variant itself, so both the list's copy and the log
            // entry moved below carry it.
            p.order = order;
            if constexpr (std::is_same_v<T, Shadow>)
                m_shadows.push_back(p);
            else if constexpr (std::is_same_v<T, Quad>)
                m_quads.push_back(p);
            else if constexpr (std::is_same_v<T, Path>) {
                // The id is the path's position in insertion order; after finish sorts the list it
                // need not match the index.
                p.id = m_paths.size();
                m_paths.push_back(p);
            } else if constexpr (std::is_same_v<T, Underline>)
                m_underlines.push_back(p);
            else if constexpr (std::is_same_v<T, MonochromeSprite>)
                m_monochrome_sprites.push_back(p);
            else if constexpr (std::is_same_v<T, SubpixelSprite>)
                m_subpixel_sprites.push_back(p);
            else if constexpr (std::is_same_v<T, PolychromeSprite>)
                m_polychrome_sprites.push_back(p);
            else
                m_surfaces.push_back(p);
        },
        primitive);
    m_paint_operations.emplace_back(std::move(primitive));
}

void Scene::push_layer(ScaledBounds bounds)
{
    // A nested layer that overlaps its parent gets a higher order, since the parent's bounds are
    // already in the tree.
    m_layer_stack.push_back(m_primitive_bounds.insert(bounds));
    m_paint_operations.emplace_back(StartLayer { bounds });
}

void Scene::pop_layer()
{
    if (!m_layer_stack.empty())
        m_layer_stack.pop_back();
    // Logged even when no layer was open, so the log can hold more ends than starts.
    m_paint_operations.emplace_back(EndLayer {});
}

void Scene::replay(std::size_t start, std::size_t end, Scene const& previous)
{
    // The message states the condition that must hold. An empty range passes and inserts nothing.
    if (start > end || end > previous.m_paint_operations.size())
        base::fatal(fmt::format("the replayed range {}..{} lies within the previous log of {} entries", start, end,
            previous.m_paint_operations.size()));
    // Going through the normal entry points gives each primitive a new order and path id and logs
    // it here, so this scene can be replayed in turn. Sprite changes are not in the log and do not
    // come along.
    for (std::size_t i = start; i < end; ++i) {
        PaintOperation const& operation = previous.m_paint_operations[i];
        if (auto* primitive = std::get_if<Primitive>(&operation))
            insert_primitive(*primitive);
        else if (auto* layer = std::get_if<StartLayer>(&operation))
            push_layer(layer->bounds);
        else
            pop_layer();
    }
}

namespace {

// A stable sort through a buffer the scene keeps: std::stable_sort asks for a fresh buffer on
// every call, and a steady frame must allocate nothing. Elements move, never copy, so a path's
// vertices are not duplicated either.
template<typename T, typename Less>
void stable_sort_through(std::vector<T>& items, std::vector<T>& scratch, Less less)
{
    if (std::is_sorted(items.begin(), items.end(), less))
        return;
    constexpr std::size_t RUN = 16;
    auto const count = items.size();
    for (std::size_t low = 0; low < count; low += RUN) {
        auto first = items.begin() + std::ptrdiff_t(low);
        auto last = items.begin() + std::ptrdiff_t(std::min(low + RUN, count));
        // Binary insertion sorts each run of up to 16 in place. upper_bound puts an element after
        // its equals, which keeps the sort stable.
        for (auto next = first + 1; next < last; ++next)
            std::rotate(std::upper_bound(first, next, *next, less), next, next + 1);
    }
    if (count <= RUN)
        return;
    scratch.resize(count);
    auto* from = &items;
    auto* to = &scratch;
    for (std::size_t width = RUN; width < count; width *= 2) {
        for (std::size_t low = 0; low < count; low += 2 * width) {
            auto mid = std::min(low + width, count);
            auto high = std::min(low + 2 * width, count);
            auto at = [](std::vector<T>& list, std::size_t i) { return std::make_move_iterator(list.begin() + std::ptrdiff_t(i)); };
            // On a tie std::merge takes from the first range, so stability holds here too. A run
            // without a partner has an empty second range and is simply moved across.
            std::merge(at(*from, low), at(*from, mid), at(*from, mid), at(*from, high), to->begin() + std::ptrdiff_t(low), less);
        }
        std::swap(from, to);
    }
    // The buffers swap roles after each pass, so an odd number of passes ends in the scratch: 20
    // items take one pass and are moved back, 40 take two and already lie in place.
    if (from != &items)
        std::move(from->begin(), from->end(), items.begin());
}

}

void Scene::finish()
{
    auto by_order = [](auto const& a, auto const& b) { return a.order < b.order; };
    auto by_order_and_tile = [](auto const& a, auto const& b) {
        // Sprites of equal order are grouped by tile, so within one layer they follow tile ids and
        // not insertion order. The other kinds keep insertion order on ties.
        return std::tie(a.order, a.tile.tile_id) < std::tie(b.order, b.tile.tile_id);
    };
    stable_sort_through(m_shadows, m_sort_scratch.shadows, by_order);
    stable_sort_through(m_quads, m_sort_scratch.quads, by_order);
    stable_sort_through(m_paths, m_sort_scratch.paths, by_order);
    stable_sort_through(m_underlines, m_sort_scratch.underlines, by_order);
    stable_sort_through(m_surfaces, m_sort_scratch.surfaces, by_order);
    stable_sort_through(m_monochrome_sprites, m_sort_scratch.monochrome_sprites, by_order_and_tile);
    stable_sort_through(m_subpixel_sprites, m_sort_scratch.subpixel_sprites, by_order_and_tile);
    stable_sort_through(m_polychrome_sprites, m_sort_scratch.polychrome_sprites, by_order_and_tile);
}

namespace {
// Maps a runtime kind to its typed list. The return type is deduced, so f must return the same
// type for every list.
template<typename List, typename F>
auto with_list(List const& lists, PrimitiveKind kind, F&& f)
{
    switch (kind) {
    case PrimitiveKind::Shadow: return f(lists.shadows());
    case PrimitiveKind::Quad: return f(lists.quads());
    case PrimitiveKind::Path: return f(lists.paths());
    case PrimitiveKind::Underline: return f(lists.underlines());
    case PrimitiveKind::MonochromeSprite: return f(lists.monochrome_sprites());
    case PrimitiveKind::SubpixelSprite: return f(lists.subpixel_sprites());
    case PrimitiveKind::PolychromeSprite: return f(lists.polychrome_sprites());
    case PrimitiveKind::Surface: break;
    }
    return f(lists.surfaces());
}
}

std::size_t Scene::list_size(PrimitiveKind kind) const
{
    return with_list(*this, kind, [](auto const& list) { return list.size(); });
}

DrawOrder Scene::order_at(PrimitiveKind kind, std::size_t index) const
{
    return with_list(*this, kind, [index](auto const& list) { return list[index].order; });
}

std::optional<AtlasTextureId> Scene::texture_at(PrimitiveKind kind, std::size_t index) const
{
    // The explicit return type is needed because the two branches would otherwise deduce different
    // types.
    return with_list(*this, kind, [index](auto const& list) -> std::optional<AtlasTextureId> {
        using T = typename std::decay_t<decltype(list)>::value_type;
        if constexpr (requires(const T& t) { t.tile; })
            return list[index].tile.texture_id;
        else
            return std::nullopt;
    });
}

std::optional<PrimitiveBatch> BatchIterator::next()
{
    using Key = std::pair<DrawOrder, std::uint32_t>;
    std::array<Key, PRIMITIVE_KIND_COUNT> keys;
    for (std::uint32_t kind = 0; kind < PRIMITIVE_KIND_COUNT; ++kind) {
        auto k = static_cast<PrimitiveKind>(kind);
        std::size_t position = m_positions[kind];
        // A used-up list gets the largest order, which sorts it behind the lists that still have
        // entries.
        DrawOrder order = position < m_scene.list_size(k) ? m_scene.order_at(k, position) : std::numeric_limits<DrawOrder>::max();
        keys[kind] = { order, kind };
    }
    std::sort(keys.begin(), keys.end());
    auto [first_order, kind_rank] = keys[0];
    auto kind = static_cast<PrimitiveKind>(kind_rank);
    std::size_t start = m_positions[kind_rank];
    std::size_t size = m_scene.list_size(kind);
    if (start >= size)
        return std::nullopt;

    // The batch may run on until it would pass the next list's front. With quads at orders 1, 1, 3
    // and an underline at 2, the limit is (2, 3): the batches are quads 0..2, the underline, then
    // quads 2..3. On equal orders the lower kind value goes first.
    Key limit = keys[1];
    auto texture = m_scene.texture_at(kind, start);
    // Taking the first entry unconditionally means each batch makes progress.
    std::size_t end = start + 1;
    while (end < size && Key { m_scene.order_at(kind, end), kind_rank } < limit && m_scene.texture_at(kind, end) == texture)
        ++end;
    m_positions[kind_rank] = end;
    return PrimitiveBatch { kind, start, end, texture };
}

}
