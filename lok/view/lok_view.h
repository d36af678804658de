#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/app/window_id.h"
#include "framework/core/focus_handle.h"
#include "framework/element/element_box.h"
#include "framework/executor/task.h"
#include "framework/image/decoded_image.h"
#include "framework/platform/input.h"
#include "framework/platform/input_handler.h"
#include "framework/value/color.h"
#include "framework/value/geometry.h"
#include "lok/client/feed.h"
#include "lok/client/lok_client.h"
#include "lok/protocol/snapshot.h"
#include "lok/sheet/axis.h"
#include "lok/view/engine.h"
#include "lok/view/input.h"
#include "lok/view/tile.h"

namespace ivra {
class Window;
}

// The view that shows one engine document: it follows the engine's snapshots, asks for the tiles
// of the visible area through its lane and paints them.
namespace ulvo_lok::view {

using protocol::Rect;
// Never changed once made: the sprite atlas draws a tile from the image's own pixels.
using Image = std::shared_ptr<ivra::RenderImage const>;

// The view's events: a text for the user's notice stack, "read the view again", and a new zoom.
struct Notice {
    std::string text;
};
struct StateChanged { };
struct ZoomChanged { };

// Part of a tile in its own pixels, from (left, top) up to (right, bottom); empty when they meet.
struct TileArea {
    std::int64_t left { 0 };
    std::int64_t top { 0 };
    std::int64_t right { 0 };
    std::int64_t bottom { 0 };
    bool empty() const { return right <= left || bottom <= top; }
    TileArea joined(TileArea const& other) const;
    bool operator==(TileArea const&) const = default;
};

struct CachedTile {
    Image image;
    bool stale { false };
    // The frame that last drew it: the pixel cap lets the least recently drawn go first.
    std::uint64_t drawn_frame { 0 };
    // The picture the last planned frame drew, and where `image` may differ from it: a typed
    // character changes one cell of a tile, and the window need not draw the rest again. No
    // `differs` means anywhere.
    Image drawn {};
    std::optional<TileArea> differs {};
    // What was invalidated since `image` came: a picture stored later shows it (one painted before
    // the latest invalidation is never stored over a cached one).
    TileArea pending {};
};

struct FailedTile {
    TileKey key;
    std::uint64_t invalidations { 0 };
    bool operator==(FailedTile const&) const = default;
};

struct FailedTileHash {
    std::size_t operator()(FailedTile const& failed) const { return TileKeyHash {}(failed.key) ^ std::hash<std::uint64_t> {}(failed.invalidations * 0x9e3779b97f4a7c15ull); }
};

struct TileRequest {
    TileKey key;
    float zoom { 1 };
    float scale { 1 };
};

// What the lane sends back: a painted tile (or its error), or a served input.
struct TileResult {
    TileKey key;
    float zoom { 1 };
    float scale { 1 };
    base::Result<client::Tile> tile;
};
struct InputResult {
    std::uint64_t number { 0 };
    bool edit { false };
    bool part_changed { false };
    InputOutcome outcome;
    std::string_view kind;
};
using LaneResult = std::variant<TileResult, InputResult>;

// Times one edit from its key to the first frame that shows a tile painted after it.
struct EditClock {
    enum class State { Idle,
        Started,
        Armed };
    State state { State::Idle };
    std::uint64_t edit_revision { 0 };
    std::chrono::steady_clock::time_point started_at;
    std::optional<std::uint64_t> landed;
    std::optional<std::uint64_t> landed_tile;

    // Called for every tile image a frame draws.
    void tile_drawn(ivra::RenderImage const& image);
};

// The colours the canvas paints with, taken from the theme once per frame.
struct ViewColours {
    ivra::Hsla sunken;
    ivra::Hsla page;
    ivra::Hsla selection;
    ivra::Hsla focus;
    ivra::Hsla handle_fill;
};

// What painting a frame needs, made before the paint from the view's state. The view keeps the
// last one to fill again, so a steady frame allocates nothing.
struct PaintPlan {
    struct PlannedTile {
        Image image;
        ivra::Bounds<ivra::Pixels> bounds;
        ivra::Bounds<ivra::Pixels> clip;
        // The picture the frame before drew here, while it lasts, and the part of the tile where
        // `image` differs from it.
        Image replaces {};
        ivra::Bounds<ivra::Pixels> changed {};
    };
    std::vector<ivra::Bounds<ivra::Pixels>> pages;
    std::vector<PlannedTile> tiles;
    // Where a visible tile is still missing, cut to its pane: the page colour shows there.
    std::vector<ivra::Bounds<ivra::Pixels>> blanks;
    std::vector<ivra::Bounds<ivra::Pixels>> selection;
    std::vector<std::pair<ivra::Bounds<ivra::Pixels>, ivra::Hsla>> marks;
    std::optional<ivra::Bounds<ivra::Pixels>> shape;
    std::optional<std::array<ivra::Bounds<ivra::Pixels>, 8>> handles;
    std::optional<ivra::Bounds<ivra::Pixels>> caret;
    std::optional<ivra::Bounds<ivra::Pixels>> cell_cursor;
    std::optional<ivra::Bounds<ivra::Pixels>> border_line;
    // The tile images the paint drew, for the edit clock.
    std::vector<ivra::RenderImage const*> drawn;

    // Empties every list and keeps what they hold room for.
    void clear();
};

struct IntPoint {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    bool operator==(IntPoint const&) const = default;
};

// The colour schemes the view asks the engine to paint in.
enum class Scheme : std::uint8_t {
    Light,
    Dark,
};

// The borders of a table. Its top edge has none.
enum class BorderKind : std::uint16_t {
    ColumnLeft,
    ColumnMiddle,
    ColumnRight,
    RowMiddle,
    RowRight,
    None,
};
// The engine's name of the border kind: "column-left", "row-middle", ...
std::string_view border_kind_name(BorderKind kind);
// Whether the border runs along a column, and so moves sideways.
bool is_column_border(BorderKind kind);
// Whether the border lies between two entries of its axis, which its index names.
bool is_inner_border(BorderKind kind);

// One border line of a reported table, in engine twips. The index counts the axis's hidden
// entries too, so it names the entry the engine means; the gap is the distance to the nearest
// other line of the same direction.
struct BorderSegment {
    BorderKind kind { BorderKind::None };
    std::uint16_t index { 0 };
    std::int32_t position { 0 };
    std::int32_t span_start { 0 };
    std::int32_t span_end { 0 };
    std::int32_t gap { 0 };
    bool operator==(BorderSegment const&) const = default;
};
std::vector<BorderSegment> border_segments(protocol::TableHandles const& table);

struct BorderHit {
    BorderKind kind { BorderKind::None };
    std::uint16_t index { 0 };
    std::int32_t position { 0 };
    bool operator==(BorderHit const&) const = default;
};

// A table border being dragged: the table as it was at the press, and the stamp it was read at.
struct BorderDrag {
    protocol::TableHandles table;
    client::LokDoc stamp;
    BorderKind kind { BorderKind::None };
    std::uint16_t index { 0 };
    std::int32_t grab_offset { 0 };
    std::int32_t start { 0 };
    std::int32_t current { 0 };
};

// How far a border may move for the pointer's `delta`, in twips, within its bounds; never back
// against the pointer, and not at all when its bounds cross.
std::int32_t clamp_border_move(BorderDrag const& drag, BorderKind kind, std::uint16_t index, std::int32_t delta);

// A graphic handle being dragged: 0 to 7 from top-left to bottom-right, row by row.
struct HandleDrag {
    bool active { false };
    std::uint64_t handle { 0 };
    IntPoint grabbed {};
    IntPoint current {};
};

// A pane's stretch along one axis in rendered twips, and where it sits on screen.
struct PaneRange {
    std::int32_t start { 0 };
    std::int32_t end { 0 };
    std::int32_t offset { 0 };
    bool operator==(PaneRange const&) const = default;
};

// The frozen stretch, when there is one, and the scrolled one.
struct PaneRanges {
    std::array<PaneRange, 2> items {};
    std::size_t count { 0 };
    PaneRange const* begin() const { return items.data(); }
    PaneRange const* end() const { return items.data() + count; }
    std::vector<PaneRange> list() const { return { begin(), end() }; }
};

// The pixel cap of the tile cache: past it the least recently drawn tiles leave.
inline constexpr std::uint64_t TILE_CACHE_BYTES = 64ull * 1024 * 1024;

// The zoom steps of the zoom commands and the control wheel.
float zoom_step_up(float zoom);
float zoom_step_down(float zoom);

// The engine's pointer names as window cursor shapes.
ivra::CursorStyle cursor_for_pointer(std::string_view name);

class LokView {
public:
    // The document's size and pages as read when it was opened.
    struct Opened {
        std::uint64_t width { 0 };
        std::uint64_t height { 0 };
        std::vector<sheet::PageRect> pages;
        // The count of size changes the size and pages were read at (`SizeAndZoom::size_changes`):
        // the first snapshot at that count reads neither again.
        std::optional<std::uint64_t> size_changes;
    };

    // Starts the lane and the result task on the executors and the feed task on the feed.
    static ivra::Entity<LokView> create(std::shared_ptr<ViewEngine> engine, std::shared_ptr<client::Feed> feed,
        client::LokDoc stamp, Opened opened, ivra::App& app);
    // For a document of a worker's client: the engine of that client and its feed.
    static ivra::Entity<LokView> create(client::SharedClient const& client, client::LokDoc stamp, Opened opened,
        std::shared_ptr<clip::SystemClipboard> clipboard, ivra::App& app);

    LokView(LokView&&) = default;
    ~LokView();

    // The element the window draws the view with.
    ivra::ElementBox render(ivra::Window& window, ivra::Context<LokView>& cx);
    // What a view looks like before it has a tile, for a window to show while the document opens:
    // its background and a page over all of it, drawn as the view draws them, then what `above`
    // paints. The view's first frame then differs only where its page ends inside the window, and
    // that frame, a whole window of pixels on a software renderer, does not hold up its first tiles.
    static ivra::ElementBox placeholder(ivra::Window& window, std::function<void(ivra::Bounds<ivra::Pixels>, ivra::Window&, ivra::App&)> above);
    // Where a view of `bounds` paints the page colour in its first frame, before any tile has come,
    // at zoom 1 on a document that reaches past it: each tile's place, cut to the view.
    static std::vector<ivra::Bounds<ivra::Pixels>> opening_blanks(ivra::Bounds<ivra::Pixels> bounds);

    // Applies one snapshot of the document, with the size read that came with it.
    void apply_state(protocol::DocSnapshot snapshot, std::optional<base::Result<SizeRead>> size, ivra::Context<LokView>& cx);
    // Applies a batch of the lane's results.
    void take_tile_results(std::vector<LaneResult> batch, ivra::Context<LokView>& cx);
    // Asks again for the visible tiles that are cached and stale.
    void request_tiles();

    // Binds the view's five actions in its key context; once, when the window is built.
    static void bind_keys(ivra::App& app);

    // Input.
    void queue_input(ViewInput input);
    void run_action(std::string_view id) { queue_input(ViewInput::Action { id }); }
    void set_part(std::uint64_t part);
    base::Result<void> run_actions_at(client::LokDoc stamp, std::vector<std::pair<std::string, std::vector<std::string>>> actions);
    std::optional<std::string> command_state(std::string_view command) const;
    // Checks an engine command and its argument texts now and queues it; one that names a part,
    // row or column by number is refused: it must run at the state it was read in.
    base::Result<void> run_command(std::string_view id, std::vector<std::string> texts);
    void copy(bool cut) { queue_input(ViewInput::Copy { cut }); }
    void paste() { queue_input(ViewInput::Paste {}); }
    // Whether the HTML carries the mark of this view's last copy.
    bool copied_here(std::string_view html) const;
    void on_key_down(ivra::KeyDownEvent const& event, ivra::Context<LokView>& cx);
    // Tab completes the highlighted function when there is one, else goes to the engine.
    void next_field();
    void previous_field();

    // Typed text and input-method compositions, ranges in UTF-16 code units.
    std::optional<std::string> text_for_range(ivra::platform::TextRange range, ivra::platform::TextRange& adjusted) const;
    void replace_text_in_range(std::optional<ivra::platform::TextRange> range, std::string const& text);
    void replace_and_mark_text_in_range(std::optional<ivra::platform::TextRange> range, std::string const& text,
        std::optional<ivra::platform::TextRange> selected);
    void unmark_text();
    ivra::platform::TextSelection selected_text_range() const;
    std::optional<ivra::platform::TextRange> marked_text_range() const;
    // The window's text input while the view has focus.
    static std::shared_ptr<ivra::platform::InputHandler> input_handler(ivra::WeakEntity<LokView> view, ivra::WindowId window, ivra::AsyncContext cx);

    // Function completion while a formula is typed.
    bool complete_picked_function();
    // The menu's pick: the item's place among those offered becomes the highlighted one.
    void pick_function(std::string_view name, ivra::Context<LokView>& cx);
    // The completion menu and the signature help under the cell cursor, while the engine offers
    // either.
    std::optional<ivra::ElementBox> formula_hints(ivra::Window& window, ivra::Context<LokView>& cx);

    // Mouse, graphic handles and table borders; positions are window points.
    void on_mouse_down(ivra::MouseDownEvent const& event, ivra::Context<LokView>& cx);
    void on_mouse_move(ivra::MouseMoveEvent const& event, ivra::Context<LokView>& cx);
    void on_mouse_up(ivra::MouseUpEvent const& event, ivra::Context<LokView>& cx);
    std::optional<BorderHit> border_at(ivra::Point<ivra::Pixels> point) const;
    // Moves a border drag to the point, or sets the pointer shape over borders; whether a drag runs.
    bool track_border(ivra::Point<ivra::Pixels> point);
    // The line of a border being dragged, in window points.
    std::optional<ivra::Bounds<ivra::Pixels>> border_line(BorderDrag const& drag) const;
    bool gesture_in_progress() const { return pointer_down || handle_drag.active || border_drag.has_value(); }

    // Whether the engine still works on what the view shows: inputs not served yet, tiles asked
    // for and not come, or a scroll whose tiles the next frame asks for. Reads that can wait keep
    // out of its way, since each would come between the user's key and the tiles it brings.
    bool screen_in_progress() const
    {
        return served_input < input_count || !in_flight.empty() || (client_area && (client_area->x != scroll_x || client_area->y != scroll_y));
    }

    // Zoom and scrolling; each notifies.
    void set_zoom(std::optional<ivra::Point<ivra::Pixels>> anchor, float zoom, ivra::Context<LokView>& cx);
    void zoom_to(float zoom, ivra::Context<LokView>& cx) { set_zoom(std::nullopt, zoom, cx); }
    void zoom_step(bool in, ivra::Context<LokView>& cx);
    void on_scroll_wheel(ivra::ScrollWheelEvent const& event, ivra::Context<LokView>& cx);
    void on_pinch(ivra::PinchEvent const& event, ivra::Context<LokView>& cx);
    void scroll_to_reveal(Rect rect);
    void set_frozen(IntPoint freeze, ivra::Context<LokView>& cx);
    void set_sheet_geometry(std::optional<sheet::SheetGeometry> geometry, ivra::Context<LokView>& cx);
    // The window's scale factor changed: the engine point at the scrolled pane's corner stays.
    void set_scale(float scale);

    // Coordinates: window points, rendered and engine twips.
    IntPoint window_to_rendered(ivra::Point<ivra::Pixels> point) const;
    ivra::Point<ivra::Pixels> rendered_to_window(IntPoint point) const;
    IntPoint window_to_engine(ivra::Point<ivra::Pixels> canvas_point) const;
    ivra::Point<ivra::Pixels> engine_to_window(IntPoint point) const;
    // One axis of `engine_to_window` for many offsets along it (0 columns, 1 rows), the same
    // pixels: the frozen split is worked out once, where each point made it twice over.
    std::function<float(std::int32_t)> engine_to_window_along(int axis) const;
    ivra::Point<ivra::Pixels> engine_point_to_window(IntPoint point) const;
    ivra::Bounds<ivra::Pixels> engine_rect_to_window(Rect rect) const;
    Rect engine_rect_to_rendered(Rect rect) const;
    IntPoint engine_to_rendered(IntPoint point) const;
    IntPoint rendered_to_engine(IntPoint point) const;
    std::optional<ivra::Bounds<ivra::Pixels>> cursor_bounds() const;
    IntPoint scrolled_origin() const;
    IntPoint scroll_extent() const;
    void clamp_scroll();

    // Painting: the plan before the paint, and the paint.
    PaintPlan plan_paint(ivra::Bounds<ivra::Pixels> bounds);
    // The tile planning half of the plan: panes, visible tiles, requests, the client area.
    void plan_tiles(ivra::Bounds<ivra::Pixels> bounds, PaintPlan& plan);
    PaneRanges column_ranges(std::int32_t visible_width) const;
    PaneRanges row_ranges(std::int32_t visible_height) const;
    static void paint(ivra::Bounds<ivra::Pixels> bounds, PaintPlan plan, ivra::Entity<LokView> const& view, ViewColours colours,
        ivra::FocusHandle const& focus, float caret_width, ivra::Window& window, ivra::App& app);
    // Drops the cached tiles far from every visible one onto the retire list; how many went.
    std::size_t drop_far_tiles(std::int32_t column_margin, std::int32_t row_margin);
    // Empties the cache into the retire list and hands the list over.
    std::vector<Image> take_retired();
    // Gives the textures of retired images nothing else holds back to the window.
    void sweep_retired(ivra::Window& window);

    // The lane's side of an input; public for the lane. `main` is the scheduler of the thread that
    // takes the results, held awake while a tile is painted for it.
    static ivra::Task<void> lane(std::shared_ptr<ViewEngine> engine, base::Receiver<QueuedInput> inputs,
        base::Receiver<TileRequest> requests, base::Sender<LaneResult> results, std::shared_ptr<ivra::PlatformScheduler> main);

    // State, read by the window and by tests.
    client::LokDoc stamp;
    float zoom { 1 };
    float scale { 1 };
    std::int32_t scroll_x { 0 };
    std::int32_t scroll_y { 0 };
    std::int32_t doc_width { 0 };
    std::int32_t doc_height { 0 };
    float viewport_width { 0 };
    float viewport_height { 0 };
    ivra::Point<ivra::Pixels> viewport_origin {};
    ivra::Point<ivra::Pixels> page_offset {};
    std::optional<sheet::SheetGeometry> sheet_geometry;
    std::vector<sheet::PageRect> pages;
    IntPoint reach {};
    IntPoint freeze {};

    std::optional<Rect> cursor;
    bool cursor_visible { true };
    std::optional<Rect> graphic_selection;
    std::vector<Rect> text_selection;
    protocol::SheetBlock sheet;
    std::uint32_t function_pick { 0 };
    std::optional<protocol::TableHandles> table;
    // The document as the table was read: a border move runs only while it still stands.
    client::LokDoc table_stamp;
    std::uint64_t table_read_revision { 0 };
    // The pointer over a border it could drag.
    std::optional<ivra::CursorStyle> border_hover;
    std::map<std::string, std::string, std::less<>> commands;
    std::uint64_t search_count { 0 };
    std::vector<Rect> search_results;
    // The cells the last outcome stands for, and a step's place among them (0: none).
    std::uint64_t search_cells { 0 };
    std::uint64_t search_place { 0 };
    std::uint64_t tracked_count { 0 };
    std::vector<std::string> fonts_missing;
    std::vector<std::int32_t> numbers;
    std::optional<std::string> context_menu;
    // The states that came with `context_menu`, when the worker read them with it.
    std::optional<std::string> context_menu_states;
    ivra::CursorStyle pointer { ivra::CursorStyle::Arrow };

    std::uint64_t latest_revision { 0 };
    // The revision the last snapshot came with. `stamp` moves on as soon as an input is served,
    // since the worker counts every key as a possible change; the snapshot that follows a cursor
    // key carries the moved cursor and the new revision together.
    std::uint64_t reported_revision { 0 };
    std::uint64_t latest_invalidation { 0 };
    std::uint64_t invalidation_count { 0 };
    std::uint64_t cursor_changes { 0 };
    std::uint64_t input_count { 0 };
    // When the last input was queued, on the app's clock: a cell's edit shows in the engine's state
    // only some time after its first key is served.
    ivra::platform::Instant last_input_at {};
    std::uint64_t served_input { 0 };
    std::uint64_t last_edit_input { 0 };
    std::uint64_t edits_served { 0 };
    std::uint64_t part { 0 };
    bool pointer_down { false };
    // The engine's button bits of the presses the engine was sent: a release comes to the view
    // for a press it never saw when a menu item taken on its press closes over the document.
    std::uint32_t pressed_buttons { 0 };
    std::optional<ivra::Point<ivra::Pixels>> context_press;
    HandleDrag handle_drag;
    std::optional<BorderDrag> border_drag;
    float border_tolerance { 6 };
    std::optional<std::string> copy_mark;
    std::optional<std::string> marked_text;
    ivra::platform::TextRange marked_range;

    std::unordered_map<TileKey, CachedTile, TileKeyHash> tiles;
    std::unordered_set<TileKey, TileKeyHash> in_flight;
    std::unordered_set<FailedTile, FailedTileHash> failed;
    std::vector<TileKey> visible;
    std::vector<Image> retired;
    EditClock clock;
    std::optional<ViewInput::ClientArea> client_area;
    // The colour scheme the engine was last told to paint with.
    std::optional<Scheme> scheme;
    bool first_tile_drawn { false };
    std::uint64_t frame_count { 0 };
    // Notices "a page failed to paint" already raised, per invalidation count and error text.
    std::optional<std::uint64_t> failure_notice_count;
    std::unordered_set<std::string> failure_notices;
    // Set by the window's owner until the theme is read by the view itself.
    std::optional<ViewColours> colours;
    // The plan of the last frame, handed back by its paint to be filled again.
    std::optional<PaintPlan> spare_plan;

    ivra::FocusHandle focus;
    // The window's text input, made once and handed to every frame painted while the view has focus.
    std::shared_ptr<ivra::platform::InputHandler> text_input;

private:
    LokView(client::LokDoc stamp, ivra::FocusHandle focus, base::Sender<QueuedInput> inputs, base::Sender<TileRequest> requests);

    static ivra::Task<void> feed_task(ivra::WeakEntity<LokView> view, std::shared_ptr<client::Feed> feed,
        std::shared_ptr<ViewEngine> engine, std::uint64_t document, std::optional<std::uint64_t> opened_size_changes, ivra::AsyncContext cx);
    static ivra::Task<void> result_task(ivra::WeakEntity<LokView> view, base::Receiver<LaneResult> results, ivra::AsyncContext cx);

    void send_tile_request(TileKey key);
    void retire_all_tiles();
    void apply_size(SizeRead const& read);
    void invalidate(protocol::DocSnapshot const& snapshot);
    void bound_cache();
    double p() const { return pixels_per_twip(zoom, scale); }
    std::int32_t engine_along(ivra::Point<ivra::Pixels> point, BorderKind kind) const;
    void queue_mouse(MouseKind kind, ivra::Point<ivra::Pixels> at, std::uint64_t count, std::int32_t buttons, ivra::Modifiers const& held);
    void queue_text(std::string text, client::TextInputType kind) { queue_input(ViewInput::Text { std::move(text), kind }); }
    // Committed text and the end of the input, queued at once so that the lane sends them together.
    void queue_committed(std::string text);
    QueuedInput numbered(ViewInput input);
    void queue_key_named(std::string_view chord);
    std::int32_t visible_twips(float pixels) const;

    std::vector<TileKey> m_missing;
    std::optional<base::Sender<QueuedInput>> m_inputs;
    std::optional<base::Sender<TileRequest>> m_tile_requests;
    // The app's clock, which a test drives: the rest before a recovery point is measured on it.
    std::shared_ptr<ivra::platform::Clock> m_clock;
    ivra::Task<void> m_feed_task;
};

}
