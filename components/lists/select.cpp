#include "components/lists/select.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/log.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::lists::select {

using namespace std::chrono_literals;
using ivra::DefiniteLength;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::ClickEvent;
using ivra::elements::div::Div;
using Keys = std::vector<SharedString>;

std::optional<std::size_t> next_enabled(std::vector<bool> const& disabled, std::size_t from)
{
    for (std::size_t row = from; row < disabled.size(); ++row)
        if (!disabled[row])
            return row;
    return std::nullopt;
}

std::optional<std::size_t> previous_enabled(std::vector<bool> const& disabled, std::size_t end)
{
    for (std::size_t row = std::min(end, disabled.size()); row-- > 0;)
        if (!disabled[row])
            return row;
    return std::nullopt;
}

std::string lower_case(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::optional<std::size_t> typeahead_search(std::vector<std::string> const& lowered_labels, std::vector<bool> const& disabled, std::size_t start, std::string_view query)
{
    std::size_t n = lowered_labels.size();
    if (n == 0 || query.empty())
        return std::nullopt;
    icu::UnicodeString typed = icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), std::int32_t(query.size())));
    std::size_t step = typed.countChar32() == 1 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t p = (start + step + i) % n;
        if (p < disabled.size() && disabled[p])
            continue;
        if (lowered_labels[p].starts_with(query))
            return p;
    }
    return std::nullopt;
}

namespace {

constexpr auto TYPEAHEAD_PAUSE = 800ms;

// Which rows own their keys and where, for the keys as the host last gave them: a host gives the
// same keys frame after frame, and a map of a thousand keys made anew each frame cost more than
// the frame's use of it.
struct KeyIndex {
    Keys given;
    std::vector<std::size_t> owners;
    std::size_t repeated = 0;
    std::shared_ptr<std::unordered_map<SharedString, std::size_t> const> position;

    template<typename Items>
    bool made_from(Items const& items) const
    {
        return position && given.size() == items.size()
            && std::equal(given.begin(), given.end(), items.begin(), [](SharedString const& key, auto const& item) { return key == item.first; });
    }
    template<typename Items>
    static KeyIndex of(Items const& items)
    {
        KeyIndex index;
        auto position = std::make_shared<std::unordered_map<SharedString, std::size_t>>();
        position->reserve(items.size());
        index.given.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            index.given.push_back(items[i].first);
            // The first row with a key owns it; later ones would make every key-to-row lookup
            // ambiguous.
            if (position->emplace(items[i].first, index.owners.size()).second)
                index.owners.push_back(i);
            else
                ++index.repeated;
        }
        index.position = std::move(position);
        return index;
    }
};

// The rows as this frame drew them. Handlers keep them, so a host that drops rows before the
// next frame cannot make a handler reach past the rows it was made with.
struct Rows {
    Keys keys;
    std::vector<SharedString> labels;
    std::vector<bool> disabled;
    // Shared with the frames whose rows had the same keys: made again only when the keys change.
    std::shared_ptr<std::unordered_map<SharedString, std::size_t> const> position;
    std::unordered_set<SharedString> selected;
    Keys host_selection;

    std::size_t last() const { return keys.empty() ? 0 : keys.size() - 1; }
    std::optional<std::size_t> find(SharedString const& key) const
    {
        auto it = position->find(key);
        return it == position->end() ? std::nullopt : std::optional(it->second);
    }
};

struct Shared {
    ivra::ElementId id;
    std::shared_ptr<Rows const> rows;
    ivra::Entity<Cursor> cursor;
    ivra::FocusHandle focus;
    ChangeFn on_change;
    ActivateFn on_activate;
    bool multiple;
};

std::string debug_keys(Keys const& keys)
{
    std::vector<std::string_view> views(keys.begin(), keys.end());
    return fmt::format("{}", views);
}

bool no_modifiers(ivra::Modifiers const& m)
{
    return !m.control && !m.alt && !m.shift && !m.platform && !m.function;
}

void select_row(Shared const& list, std::size_t index, SelectMode mode, ivra::Window& window, ivra::App& app)
{
    Rows const& rows = *list.rows;
    if (index >= rows.keys.size())
        return;
    if (!list.multiple) {
        if (mode == SelectMode::All)
            return;
        mode = SelectMode::Single;
    }
    std::size_t anchor = std::min(app.read(list.cursor).anchor, rows.last());
    std::size_t lo = std::min(index, anchor), hi = std::max(index, anchor);
    Keys chosen;
    for (std::size_t r = 0; r < rows.keys.size(); ++r) {
        bool was = rows.selected.contains(rows.keys[r]);
        bool in = false;
        switch (mode) {
        case SelectMode::Single:
            in = r == index;
            break;
        case SelectMode::Toggle:
            in = was != (r == index);
            break;
        case SelectMode::Extend:
            in = lo <= r && r <= hi;
            break;
        case SelectMode::All:
            in = true;
            break;
        }
        // A disabled row never joins a selection and keeps its place in one.
        if (rows.disabled[r])
            in = was;
        if (in)
            chosen.push_back(rows.keys[r]);
    }
    app.update_entity(list.cursor, [&](Cursor& cursor, auto& cx) {
        cursor.index = index;
        if (mode != SelectMode::Extend)
            cursor.anchor = index;
        cursor.cursor_key = rows.keys[index];
        cursor.anchor_key = rows.keys[std::min(cursor.anchor, rows.last())];
        cursor.reveal = index;
        cursor.pending = chosen;
        cx.notify();
    });
    LOG_INFO(Cursor::LOG_TARGET, "selectable list {}: {}", list.id.debug(), debug_keys(chosen));
    if (list.on_change)
        (*list.on_change)(chosen, window, app);
}

void activate_row(Shared const& list, SharedString const& key, ivra::Window& window, ivra::App& app)
{
    LOG_INFO(Cursor::LOG_TARGET, "selectable list {}: activated {}", list.id.debug(), key);
    if (list.on_activate)
        (*list.on_activate)(key, window, app);
}

// Type-ahead: true when the keystroke was taken.
bool type_ahead(Shared const& list, ivra::Keystroke const& keystroke, std::size_t current, ivra::Window& window, ivra::App& app)
{
    auto const& m = keystroke.modifiers;
    if (!keystroke.produced_text || m.control || m.alt || m.platform || m.function)
        return false;
    std::string_view typed = *keystroke.produced_text;
    if (typed.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos)
        return false;
    auto now = app.foreground_executor().now();
    std::string query;
    app.update_entity(list.cursor, [&](Cursor& cursor, auto&) {
        if (!cursor.last_typed || now - *cursor.last_typed > TYPEAHEAD_PAUSE)
            cursor.typeahead.clear();
        cursor.typeahead += lower_case(typed);
        cursor.last_typed = now;
        query = cursor.typeahead;
    });
    Rows const& rows = *list.rows;
    std::vector<std::string> lowered;
    lowered.reserve(rows.labels.size());
    for (auto const& label : rows.labels)
        lowered.push_back(lower_case(label));
    auto found = typeahead_search(lowered, rows.disabled, current, query);
    if (!found)
        return false;
    app.stop_propagation();
    select_row(list, *found, SelectMode::Single, window, app);
    return true;
}

void key_down(Shared const& list, ivra::KeyDownEvent const& event, ivra::Window& window, ivra::App& app)
{
    Rows const& rows = *list.rows;
    if (rows.keys.empty())
        return;
    std::size_t g = std::min(app.read(list.cursor).index, rows.last());
    if (type_ahead(list, event.keystroke, g, window, app))
        return;
    auto const& m = event.keystroke.modifiers;
    SelectMode mode = m.shift ? SelectMode::Extend : SelectMode::Single;
    std::string const& key = event.keystroke.key;
    std::optional<std::size_t> target;
    if (key == "up")
        target = previous_enabled(rows.disabled, g);
    else if (key == "down")
        target = next_enabled(rows.disabled, g + 1);
    else if (key == "home")
        target = next_enabled(rows.disabled, 0);
    else if (key == "end")
        target = previous_enabled(rows.disabled, rows.keys.size());
    else if (key == "space") {
        if (!rows.disabled[g])
            target = g;
        mode = SelectMode::Toggle;
    } else if (key == "enter") {
        bool armed = no_modifiers(m);
        app.update_entity(list.cursor, [armed](Cursor& cursor, auto&) { cursor.enter_armed = armed; });
    } else if (key == "a" && m.control) {
        // Control is this platform's command modifier.
        target = g;
        mode = SelectMode::All;
    } else {
        return;
    }
    app.stop_propagation();
    if (target)
        select_row(list, *target, mode, window, app);
}

void key_up(Shared const& list, ivra::KeyUpEvent const& event, ivra::Window& window, ivra::App& app)
{
    Rows const& rows = *list.rows;
    if (rows.keys.empty() || event.keystroke.key != "enter")
        return;
    bool armed = false;
    std::size_t index = 0;
    app.update_entity(list.cursor, [&](Cursor& cursor, auto&) {
        armed = std::exchange(cursor.enter_armed, false);
        index = std::min(rows.last(), cursor.index);
    });
    if (!armed)
        return;
    app.stop_propagation();
    if (!rows.disabled[index])
        activate_row(list, rows.keys[index], window, app);
}

void click_row(Shared const& list, std::size_t index, ClickEvent const& event, ivra::Window& window, ivra::App& app)
{
    window.focus(list.focus, app);
    SelectMode mode = SelectMode::Single;
    std::uint64_t count = 0;
    if (auto const* mouse = std::get_if<ClickEvent::Mouse>(&event.event)) {
        auto const& m = mouse->down.modifiers;
        mode = m.shift ? SelectMode::Extend : m.control ? SelectMode::Toggle
                                                        : SelectMode::Single;
        count = mouse->up.click_count;
    }
    select_row(list, index, mode, window, app);
    if (count == 2 && index < list.rows->keys.size())
        activate_row(list, list.rows->keys[index], window, app);
}

// Every row's click of one frame in one block, each row's callback a share of it: a callback of
// its own per row, and the list's pointer inside it, was two allocations a row at every frame.
// The block keeps the list alive, so the callbacks may point into it.
struct RowClicks {
    std::shared_ptr<Shared const> list;
    std::vector<std::function<void(ClickEvent const&, ivra::Window&, ivra::App&)>> rows;

    // The clicks of the rows from `first` on, `count` of them.
    static std::shared_ptr<RowClicks const> of(std::shared_ptr<Shared const> list, std::size_t first, std::size_t count)
    {
        auto block = std::make_shared<RowClicks>();
        block->list = std::move(list);
        block->rows.reserve(count);
        for (std::size_t i = first; i < first + count; ++i)
            block->rows.emplace_back([shared = block->list.get(), i](ClickEvent const& event, ivra::Window& window, ivra::App& app) { click_row(*shared, i, event, window, app); });
        return block;
    }
};

// Past this many rows a list builds only the rows in view, a few more on either side, and one
// spacer above and one below for the rest: a list of a thousand rows built and laid out every row
// of every frame, about ten times a frame's budget.
constexpr std::size_t LONG_LIST = 200;
constexpr std::size_t OVERSCAN = 4;

// A long list's rows' heights as last laid out, so that the spacers stand for what the rows would
// take; a row not laid out yet takes the height of the last one that was.
struct Extent {
    std::vector<float> heights;
    float pitch = 0;
    // The rows the last frame built: the first and how many, after the top spacer if it had one.
    std::size_t first = 0;
    std::size_t built = 0;
    bool top_spacer = false;
    // The keys' index the heights belong to: other keys, other rows.
    std::shared_ptr<std::unordered_map<SharedString, std::size_t> const> position;
};

// Which rows a frame builds, and the room the rows before and after them take.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    float above = 0;
    float below = 0;
    // Whether the heights the last layout gave differ from those this frame's spacers assume.
    bool remeasured = false;
};

// Takes the last layout's row heights and chooses the rows to build: those the scroll offset shows,
// or, when the cursor asks to be shown, those around where the scroll will bring it.
Span span_in_view(ivra::Entity<Extent> const& extent_state, Rows const& rows, Cursor const& cursor, float min_height, float gap, float view_height, ivra::App& app)
{
    std::size_t count = rows.keys.size();
    Span span;
    app.update_entity(extent_state, [&](Extent& extent, auto&) {
        if (extent.position != rows.position) {
            extent = Extent {};
            extent.position = rows.position;
        }
        extent.heights.resize(count, 0.0f);
        float estimate = extent.pitch > 0 ? extent.pitch : min_height;
        auto laid = cursor.scroll.child_bounds();
        std::size_t skip = extent.top_spacer ? 1 : 0;
        for (std::size_t k = 0; k < extent.built && skip + k < laid.size() && extent.first + k < count; ++k) {
            float height = laid[skip + k].size.height.value;
            float& known = extent.heights[extent.first + k];
            if (height <= 0)
                continue;
            if (std::abs((known > 0 ? known : estimate) - height) > 0.5f)
                span.remeasured = true;
            known = height;
            extent.pitch = height;
        }
        float pitch = extent.pitch > 0 ? extent.pitch : min_height;
        // Each row's top within the content, and the content's end.
        std::vector<float> tops(count + 1);
        for (std::size_t i = 0; i < count; ++i)
            tops[i + 1] = tops[i] + (extent.heights[i] > 0 ? extent.heights[i] : pitch) + gap;
        float end = std::max(0.0f, tops[count] - gap);
        float top = std::clamp(-cursor.scroll.offset().y.value, 0.0f, std::max(0.0f, end - view_height));
        if (cursor.reveal && *cursor.reveal < count) {
            std::size_t row = *cursor.reveal;
            float row_end = tops[row + 1] - gap;
            if (tops[row] < top)
                top = tops[row];
            else if (row_end > top + view_height)
                top = row_end - view_height;
        }
        auto row_at = [&](float y) { return std::size_t(std::upper_bound(tops.begin() + 1, tops.end(), y) - tops.begin() - 1); };
        std::size_t first = std::min(row_at(top), count - 1);
        std::size_t last = std::min(count, row_at(top + view_height) + 1);
        span.first = first - std::min(first, OVERSCAN);
        span.last = std::min(count, last + OVERSCAN);
        if (cursor.reveal && *cursor.reveal < count) {
            span.first = std::min(span.first, *cursor.reveal);
            span.last = std::max(span.last, *cursor.reveal + 1);
        }
        // The gap after a spacer stands for the gap after the last row it replaces.
        span.above = span.first == 0 ? 0 : tops[span.first] - gap;
        span.below = span.last == count ? 0 : tops[count] - tops[span.last] - gap;
        extent.first = span.first;
        extent.built = span.last - span.first;
        extent.top_spacer = span.first > 0;
    });
    return span;
}

ivra::elements::div::Div spacer(float height)
{
    return ivra::elements::div::div().style([height](StyleRefinement& s) {
        s.size.height = ivra::Length::pixels(height);
        s.flex_shrink = 0;
    });
}

// Moves the cursor to the first selected row when the host changed the selection itself; the
// host's echo of this list's own change leaves it where it is.
void sync_selection(ivra::Entity<Cursor> const& cursor, Rows const& rows, ivra::App& app)
{
    Cursor const& now = app.read(cursor);
    if (now.seen && *now.seen == rows.host_selection)
        return;
    std::optional<SharedString> first;
    for (auto const& key : rows.keys)
        if (rows.selected.contains(key)) {
            first = key;
            break;
        }
    app.update_entity(cursor, [&](Cursor& state, auto&) {
        auto echoed = std::exchange(state.pending, std::nullopt);
        if (!(echoed && *echoed == rows.host_selection) && first) {
            state.cursor_key = *first;
            state.anchor_key = *first;
        }
        state.seen = rows.host_selection;
    });
}

// Puts the cursor and the anchor on their keys' rows, or keeps their places within the rows there
// are when their keys went.
void resolve_index(ivra::Entity<Cursor> const& cursor, Rows const& rows, ivra::App& app)
{
    Cursor const& now = app.read(cursor);
    std::size_t last = rows.last();
    std::size_t index = std::min(now.index, last), anchor = std::min(now.anchor, last);
    if (now.cursor_key) {
        index = rows.find(*now.cursor_key).value_or(index);
        anchor = rows.find(now.anchor_key).value_or(anchor);
    }
    if (index != now.index || anchor != now.anchor)
        app.update_entity(cursor, [&](Cursor& state, auto&) {
            state.index = index;
            state.anchor = anchor;
        });
}

}

ivra::ElementBox SelectableList::render(ivra::Window& window, ivra::App& app) &&
{
    auto focus = primitives::focus::element_focus_handle(ivra::ElementId::named_child(m_id, SharedString::from_static("focus")), true, window, app);
    bool focused = window.focused() == focus.id();
    auto cursor = ivra::use_keyed_state<Cursor>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("cursor")), app, Cursor {});

    auto key_index = ivra::use_keyed_state<KeyIndex>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("keys")), app, KeyIndex {});
    if (!app.read(key_index).made_from(m_items))
        app.update_entity(key_index, [&](KeyIndex& state, auto&) { state = KeyIndex::of(m_items); });
    KeyIndex const& index = app.read(key_index);
    auto rows = std::make_shared<Rows>();
    rows->keys.reserve(index.owners.size());
    rows->labels.reserve(index.owners.size());
    rows->disabled.reserve(index.owners.size());
    rows->position = index.position;
    // The rows shown, by their place among the items: moved into the list once, at the end.
    std::vector<item::ListItem*> shown;
    shown.reserve(index.owners.size());
    std::size_t repeated = index.repeated;
    for (std::size_t owner : index.owners) {
        auto& [key, row] = m_items[owner];
        rows->keys.push_back(key);
        rows->labels.push_back(row.label());
        rows->disabled.push_back(row.is_disabled());
        shown.push_back(&row);
    }
    bool warned = app.read(cursor).warned_duplicates;
    if (repeated > 0 && !warned)
        LOG_WARN(Cursor::LOG_TARGET, "selectable list {}: {} rows repeat a key; the first row with a key keeps it", m_id.debug(), repeated);
    if ((repeated > 0) != warned)
        app.update_entity(cursor, [on = repeated > 0](Cursor& state, auto&) { state.warned_duplicates = on; });
    rows->selected.reserve(m_selected.size());
    for (auto const& key : m_selected)
        rows->selected.insert(key);
    rows->host_selection = std::move(m_selected);

    sync_selection(cursor, *rows, app);
    resolve_index(cursor, *rows, app);

    // Made before the cursor's state is read below: a keyed state made later could move it in the
    // entity store.
    std::optional<ivra::Entity<Extent>> extent;
    if (rows->keys.size() > LONG_LIST)
        extent = ivra::use_keyed_state<Extent>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("extent")), app, Extent {});
    auto list = std::make_shared<Shared const>(Shared { m_id, rows, cursor, focus, std::move(m_on_change), std::move(m_on_activate), m_multiple });
    Cursor const& state = app.read(cursor);
    std::size_t cursor_row = std::min(state.index, rows->last());
    std::size_t count = rows->keys.size();

    auto box = std::move(m_base)
                   .id(m_id)
                   .role(ivra::a11y::Role::List)
                   .track_focus(focus)
                   .track_scroll(state.scroll)
                   .style([](StyleRefinement& s) {
                       s.overflow_y = ivra::Overflow::Scroll;
                       s.display = ivra::Display::Flex;
                       s.flex_direction = ivra::FlexDirection::Column;
                       s.gap = { DefiniteLength::rems(0.125f), DefiniteLength::rems(0.125f) };
                   })
                   .on_key_down([list](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                       if (phase == ivra::DispatchPhase::Bubble)
                           key_down(*list, event, window, app);
                   });
    if (m_label)
        box = Div(std::move(box).a11y_label(*m_label));
    box.interactivity().reactions().key_up_listeners.emplace_back([list](ivra::KeyUpEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
        if (phase == ivra::DispatchPhase::Bubble)
            key_up(*list, event, window, app);
    });
    // A short list builds every row; a long one the rows in view (see `LONG_LIST`).
    Span span { 0, count, 0, 0, false };
    if (count > LONG_LIST) {
        float rem = window.rem_size().value;
        float min_height = item::min_height_rems(app.global<theme::Theme>().density) * rem;
        float view_height = state.scroll.bounds().size.height.value;
        if (view_height <= 0)
            view_height = window.viewport_size().height.value;
        span = span_in_view(*extent, *rows, state, min_height, 0.125f * rem, view_height, app);
        // The spacers above were laid out from estimates the last layout corrected: once more with
        // the heights as they are, so the rows stand where a full list would put them.
        if (span.remeasured)
            window.request_animation_frame();
    }
    std::optional<std::size_t> reveal = state.reveal;
    if (reveal) {
        auto scroll = state.scroll;
        app.update_entity(cursor, [](Cursor& state, auto&) { state.reveal.reset(); });
        if (*reveal < count)
            scroll.scroll_to_item(*reveal - span.first + (span.first > 0 ? 1 : 0));
    }
    if (span.first > 0)
        std::move(box).child(spacer(span.above));
    auto clicks = RowClicks::of(list, span.first, span.last - span.first);
    for (std::size_t i = span.first; i < span.last; ++i) {
        // In place: a list made anew from the one before at each row moved it once more a row.
        std::move(box).child(ivra::into_element(std::move(*shown[i])
                                                    .position(i + 1, count)
                                                    .selected(!rows->selected.empty() && rows->selected.contains(rows->keys[i]))
                                                    .cursor(focused && i == cursor_row)
                                                    .on_click(item::ClickFn(clicks, &clicks->rows[i - span.first]))));
    }
    if (span.last < count)
        std::move(box).child(spacer(span.below));
    return ivra::ElementBox::make(std::move(box));
}

}
