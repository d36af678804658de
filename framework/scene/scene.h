#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "framework/scene/bounds_tree.h"
#include "framework/scene/primitives.h"

namespace ivra::scene {

struct StartLayer {
    ScaledBounds bounds;
    friend bool operator==(StartLayer const&, StartLayer const&) = default;
};
struct EndLayer {
    friend bool operator==(EndLayer const&, EndLayer const&) = default;
};
// One entry of the scene's log, which a later frame can replay.
using PaintOperation = std::variant<Primitive, StartLayer, EndLayer>;

// A run of primitives of one kind (and one atlas texture for sprites) that the renderer draws with
// one pipeline, in an order that keeps every overlap right.
struct PrimitiveBatch {
    PrimitiveKind kind;
    std::size_t start;
    std::size_t end;
    std::optional<AtlasTextureId> texture_id;
    friend bool operator==(PrimitiveBatch const&, PrimitiveBatch const&) = default;
};

// A sprite that shows a new atlas tile where the last frame showed another one at the same place:
// the two pictures differ only inside `changed`, so a window that keeps its pixels draws that part
// again and leaves the rest.
struct SpriteChange {
    AtlasTile was;
    AtlasTile now;
    ScaledBounds changed;
    friend bool operator==(SpriteChange const&, SpriteChange const&) = default;
};

class Scene;

class BatchIterator {
public:
    explicit BatchIterator(Scene const& scene)
        : m_scene(scene)
    {
    }
    std::optional<PrimitiveBatch> next();

private:
    Scene const& m_scene;
    std::size_t m_positions[PRIMITIVE_KIND_COUNT] {};
};

// Everything one frame of a window draws, in device pixels, as flat lists per primitive kind.
class Scene {
public:
    void clear();

    // Clips the primitive to its content mask (dropping it when nothing is left), gives it a draw
    // order and records it in its list and in the log.
    void insert_primitive(Primitive primitive);
    void insert_path(Path path) { insert_primitive(std::move(path)); }

    // Everything inserted until the matching pop is drawn at the layer's single order.
    void push_layer(ScaledBounds bounds);
    void pop_layer();

    void note_sprite_change(SpriteChange change) { m_sprite_changes.push_back(change); }
    std::vector<SpriteChange> const& sprite_changes() const { return m_sprite_changes; }

    std::size_t paint_operation_count() const { return m_paint_operations.size(); }
    std::vector<PaintOperation> const& paint_operations() const { return m_paint_operations; }
    // Inserts again the log entries [start, end) of the previous frame's scene, ordered anew here.
    void replay(std::size_t start, std::size_t end, Scene const& previous);

    // Sorts each list by draw order; called once after the frame is painted.
    void finish();
    BatchIterator batches() const { return BatchIterator(*this); }

    std::vector<Shadow> const& shadows() const { return m_shadows; }
    std::vector<Quad> const& quads() const { return m_quads; }
    std::vector<Path> const& paths() const { return m_paths; }
    std::vector<Underline> const& underlines() const { return m_underlines; }
    std::vector<MonochromeSprite> const& monochrome_sprites() const { return m_monochrome_sprites; }
    std::vector<SubpixelSprite> const& subpixel_sprites() const { return m_subpixel_sprites; }
    std::vector<PolychromeSprite> const& polychrome_sprites() const { return m_polychrome_sprites; }
    std::vector<Surface> const& surfaces() const { return m_surfaces; }

private:
    friend class BatchIterator;
    std::size_t list_size(PrimitiveKind kind) const;
    DrawOrder order_at(PrimitiveKind kind, std::size_t index) const;
    std::optional<AtlasTextureId> texture_at(PrimitiveKind kind, std::size_t index) const;

    BoundsTree m_primitive_bounds;
    std::vector<PaintOperation> m_paint_operations;
    std::vector<DrawOrder> m_layer_stack;
    std::vector<Shadow> m_shadows;
    std::vector<Quad> m_quads;
    std::vector<Path> m_paths;
    std::vector<Underline> m_underlines;
    std::vector<MonochromeSprite> m_monochrome_sprites;
    std::vector<SubpixelSprite> m_subpixel_sprites;
    std::vector<PolychromeSprite> m_polychrome_sprites;
    std::vector<Surface> m_surfaces;
    std::vector<SpriteChange> m_sprite_changes;
    // What the sort at the end of a frame merges through, kept for the next frame.
    struct SortScratch {
        std::vector<Shadow> shadows;
        std::vector<Quad> quads;
        std::vector<Path> paths;
        std::vector<Underline> underlines;
        std::vector<MonochromeSprite> monochrome_sprites;
        std::vector<SubpixelSprite> subpixel_sprites;
        std::vector<PolychromeSprite> polychrome_sprites;
        std::vector<Surface> surfaces;
    } m_sort_scratch;
};

}

namespace ivra {
using scene::Scene;
}
