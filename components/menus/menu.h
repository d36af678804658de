#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "components/menus/model.h"
#include "components/primitives/focus.h"
#include "framework/app/app.h"
#include "framework/element/element_id.h"
#include "framework/executor/task.h"

namespace ulvo_ivra_component::menus::menu {

using model::Items;
using model::MenuItem;
using Model = std::shared_ptr<Items const>;
using CloseFn = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::menus::menu";

enum class PlacementTag : std::uint32_t { Anchored = 0,
    At = 1,
    Closed = 2 };

struct Placement {
    PlacementTag tag = PlacementTag::Closed;
    ivra::Point<ivra::Pixels> at {};

    static Placement anchored() { return { PlacementTag::Anchored, {} }; }
    static Placement at_point(ivra::Point<ivra::Pixels> point) { return { PlacementTag::At, point }; }
    bool operator==(Placement const&) const = default;
};

// One showing level: its highlighted row (and step), that row's label when it was highlighted, and
// where the highlighted submenu row and the level's panel were last drawn.
struct MenuLevel {
    std::optional<std::size_t> highlight;
    std::size_t step = 0;
    ivra::SharedString label;
    ivra::Bounds<ivra::Pixels> row_bounds {};
    ivra::Bounds<ivra::Pixels> panel_bounds {};

    bool operator==(MenuLevel const&) const = default;
};

struct HoverTarget {
    std::size_t level = 0;
    std::size_t row = 0;
    std::size_t step = 0;
    bool operator==(HoverTarget const&) const = default;
};

// The first selectable item after `start` going `direction` (+1 or -1), wrapping, at most one lap.
// `start` may be -1 or the count, so the search begins at an end.
std::optional<std::size_t> wrap_search(Items const& list, std::ptrdiff_t start, int direction);

// The item at (row, step) of `list`: the step of a stepped row, or a row with step 0.
MenuItem const* resolve_item(Items const& list, std::size_t row, std::size_t step);

// The state behind one menu host: whether and where the menu shows, its levels, and what aiming and
// handing focus back need.
struct Open {
    Placement placement;
    ivra::Bounds<ivra::Pixels> host_bounds {};
    ivra::Bounds<ivra::Pixels> anchor {};
    std::vector<MenuLevel> path;
    std::optional<HoverTarget> hovered;
    std::optional<ivra::Point<ivra::Pixels>> pointer;
    std::optional<ivra::Task<void>> pending_switch;
    std::optional<ivra::Entity<primitives::focus::Takeover>> takeover;

    bool is_open() const { return placement.tag != PlacementTag::Closed; }

    // The list level `level` shows, walking the path from the root; none when the path is stale.
    Items const* list_of(Items const& model, std::size_t level) const;

    // Changes of the state itself; the entity operations below wrap them in one update each.
    void open_in(Items const& list, Placement where, bool highlight_first);
    // Highlights (row, step) at `level`, closing deeper levels; false when nothing changed.
    bool highlight_in(Items const& model, std::size_t level, std::size_t row, std::size_t step, bool open_submenu);

    static void open(ivra::Entity<Open> const& open, Items const& list, Placement where, bool highlight_first, ivra::App& app);
    static void set_anchor(ivra::Entity<Open> const& open, ivra::Bounds<ivra::Pixels> anchor, ivra::App& app);
    static bool set_host_bounds(ivra::Entity<Open> const& open, ivra::Bounds<ivra::Pixels> bounds, bool also_anchor, ivra::App& app);
    static void close(ivra::Entity<Open> const& open, ivra::Window& window, ivra::App& app);
    // Whether the deepest level highlights a stepped row; none without a highlight or when stale.
    static std::optional<bool> current_row(ivra::Entity<Open> const& open, Items const& model, ivra::App& app);
    static bool handle_key(ivra::Entity<Open> const& open, Items const& model, std::string_view key, CloseFn const& close_menu, ivra::Window& window, ivra::App& app);
    static void activate(ivra::Entity<Open> const& open, Items const& model, std::size_t level, std::size_t row, std::size_t step, CloseFn const& close_menu,
        ivra::Window& window, ivra::App& app);
    static void highlight(ivra::Entity<Open> const& open, Items const& model, std::size_t level, std::size_t row, std::size_t step, bool open_submenu, ivra::App& app);
    static void pop_level(ivra::Entity<Open> const& open, ivra::App& app);
    static void cancel_switch(ivra::Entity<Open> const& open, ivra::App& app);
};

// The menu's own close callback: logs the closing under the host's id and closes `open`.
CloseFn close_menu(ivra::ElementId id, ivra::Entity<Open> open);

}

namespace ulvo_ivra_component::menus::aim {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::menus::aim";
inline constexpr std::chrono::milliseconds OPEN_DELAY { 150 };
inline constexpr std::chrono::milliseconds AIM_DELAY { 300 };

// Whether `p` lies in the triangle from `q` to the near edge of `panel`, edges included.
bool inside_aim(ivra::Point<ivra::Pixels> q, ivra::Point<ivra::Pixels> p, ivra::Bounds<ivra::Pixels> panel);

// One pointer movement over an enabled row or step.
void hover_row(ivra::Entity<menu::Open> const& open, menu::Model const& model, menu::HoverTarget target, bool has_submenu, ivra::Point<ivra::Pixels> pointer,
    ivra::App& app);
// The pointer left the row of `target`.
void hover_leave(ivra::Entity<menu::Open> const& open, menu::HoverTarget target, ivra::App& app);
void schedule_switch(menu::Open& state, ivra::WeakEntity<menu::Open> open, menu::Model model, menu::HoverTarget target, std::chrono::milliseconds delay,
    ivra::App& app);

}
