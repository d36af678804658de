/*
 * Draws a strip of tabs with an optional panel beside it, and keeps what each frame measured in
 * state keyed by the element's id, so the next frame can decide by it. Rendering reads the strip's
 * last width, the width its labels need and the part last in sight, then shows labels or icons
 * alone and folds tabs out of sight into boxes. A canvas over the strip measures again in place,
 * stores the result and asks for another frame when a decision no longer holds. Clicks and keys
 * only report a key to the owner, whose next selection moves the indicator and fades the panel.
 */
#include "components/navigation/tabs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "base/log.h"
#include "components/i18n/i18n.h"
#include "components/motion/changes.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/motion/slide.h"
#include "components/navigation/measure_label.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/primitives/tooltip.h"
#include "components/theme/theme.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation::tabs {

using namespace std::chrono_literals;
using forms::options::Choice;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

using PanelChanges = motion::changes::Changes<std::optional<SharedString>>;

// Equal when both point to one list, both are null, or both lists hold the same values; one null
// against a list is unequal.
template<typename T>
bool same_list(std::shared_ptr<T const> const& a, std::shared_ptr<T const> const& b)
{
    return a == b || (a && b && *a == *b);
}

// Features and fallbacks are compared by content, since two equal fonts may hold separate lists,
// and a false difference here would weigh the labels and draw the boxed tabs again.
bool same_face(ivra::Font const& a, ivra::Font const& b)
{
    return a.family == b.family && a.weight == b.weight && a.style == b.style && same_list(a.features, b.features) && same_list(a.fallbacks, b.fallbacks);
}

// The strip's natural width as last measured, with what it was measured from: a strip of many
// tabs measured every label again at every frame, which cost more than drawing the strip.
struct NaturalWidth {
    // The part of a tab that decides its width. Which icon it has does not matter, only whether it
    // has one; the key and the disabled state are left out because they change no width.
    struct Tab {
        SharedString label;
        std::optional<SharedString> detail;
        bool icon = false;

        friend bool operator==(Tab const&, Tab const&) = default;
    };
    std::vector<Tab> tabs;
    ivra::Font font;
    float rem = 0;
    float text_scale = 0;
    float width = 0;
    // Stays false until the first weighing, so the zero width above is not taken for a measured
    // one.
    bool known = false;

    static std::vector<Tab> of(std::vector<Choice> const& choices)
    {
        std::vector<Tab> out;
        out.reserve(choices.size());
        for (Choice const& tab : choices)
            out.push_back({ tab.label, tab.detail, tab.icon != Choice::NO_ICON });
        return out;
    }
    // Whether `tabs` hold what `choices` are drawn with, so what was weighed or drawn still holds.
    static bool drawn_as(std::vector<Tab> const& tabs, std::vector<Choice> const& choices)
    {
        // The sizes must agree before one index runs over both lists. Comparing in place also
        // spares an unchanged strip a copy of its labels at each frame.
        if (tabs.size() != choices.size())
            return false;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            Choice const& tab = choices[i];
            if (tabs[i].label != tab.label || tabs[i].detail != tab.detail || tabs[i].icon != (tab.icon != Choice::NO_ICON))
                return false;
        }
        return true;
    }
    // Kept apart from same_tabs because render asks only about the tabs: the font is known for
    // certain only inside the strip, where weigh asks both questions.
    bool same_font(ivra::Font const& now) const { return same_face(font, now); }
    // The floats are compared exactly because they are copies of values read earlier, not results
    // worked out anew.
    bool same_tabs(std::vector<Choice> const& choices, float rem_px, float scale) const
    {
        return known && rem == rem_px && text_scale == scale && drawn_as(tabs, choices);
    }
};

// Weighs the tabs in the font their labels are drawn in, which only the strip's place in the tree
// knows: the window's style while the strip is built lacks what the elements around it set, such
// as the interface font. Answers whether the width changed.
bool weigh(ivra::Entity<NaturalWidth> const& natural, std::vector<Choice> const& tabs, ivra::Window& window, ivra::App& app)
{
    auto font = window.text_style().font();
    float rem_px = window.rem_size().value;
    float scale = app.global<theme::Theme>().text_scale;
    NaturalWidth const& known = app.read(natural);
    if (known.same_tabs(tabs, rem_px, scale) && known.same_font(font))
        return false;
    float width = Tabs::natural_width(tabs, window, app);
    // Must come before the update, which overwrites the state `known` refers to. A first weighing
    // counts as a change even at width 0, while a new font that gives the same width is stored but
    // reported as no change.
    bool changed = !known.known || known.width != width;
    app.update_entity(natural, [&](NaturalWidth& state, auto&) { state = NaturalWidth { NaturalWidth::of(tabs), font, rem_px, scale, width, true }; });
    return changed;
}

// What of the strip the last frame showed, along its axis from the strip's start, and what it was
// drawn from. A tab that lay wholly outside that part is drawn as a box of its last width, with
// what a screen reader reads of it but no label, while the strip stays as it was: a workbook of
// fifty sheets drew and laid out every label of the tabs past the window's edge at every frame.
struct Shown {
    std::vector<NaturalWidth::Tab> tabs;
    // The font the labels were drawn in, known only where the strip paints.
    ivra::Font font;
    // Part of the comparison because the selected label is drawn at weight 500 and the others at
    // 400, so moving the selection can move the tabs after it.
    std::optional<std::size_t> selected;
    float rem = 0;
    float text_scale = 0;
    bool compact = false;
    // Pixels from the strip's left edge: a strip moved 100 px to the left under a 300 px wide mask
    // has start 100 and end 400.
    float start = 0;
    float end = 0;
    float viewport = 0;
    // True only once the strip's canvas has recorded the part in sight for the tabs as they are
    // drawn now; render clears it when anything it compares has changed, and hides nothing while
    // it is false.
    bool known = false;

    // The font is not compared here, as render cannot know it; the canvas compares it and clears
    // `known` if boxes were drawn at another font's widths.
    bool same(std::vector<Choice> const& choices, std::optional<std::size_t> now_selected, float rem_px, float scale, bool now_compact) const
    {
        return selected == now_selected && rem == rem_px && text_scale == scale && compact == now_compact && NaturalWidth::drawn_as(tabs, choices);
    }
};

// The tabs drawn as boxes: those before `before` and from `after` on, each by its last span.
struct Hidden {
    // Tabs from `before` up to but not including `after` are drawn in full: of ten tabs, 2 and 7
    // leave tabs 2 to 6.
    std::size_t before = 0;
    std::size_t after = 0;
    // Where the shown part must stay for them to stay out of it: past the end of the last box
    // before, and short of the start of the first box after.
    float reach_start = -std::numeric_limits<float>::infinity();
    // The infinite defaults keep the canvas's test false at a side that has no box, so no frame is
    // asked for on its account.
    float reach_end = std::numeric_limits<float>::infinity();
};

// Nests each piece of state under the strip's own id, so two strips in one window do not share it.
ivra::ElementId child(ivra::ElementId const& id, char const* name)
{
    return ivra::ElementId::named_child(id, SharedString::from_static(name));
}

// Tabs `first` to `last` (exclusive) out of sight, as one box as wide as they were drawn: each stays
// a tab for a screen reader, read where it was drawn, with its label, its selection and, enabled, the
// click it offers, as its own element would give it.
ivra::ElementBox hidden_run(std::shared_ptr<std::vector<Choice> const> const& tabs, std::vector<std::optional<motion::slide::Span>> const& spans, std::size_t first,
    std::size_t last, std::optional<std::size_t> selected, float height_rems, ivra::App& app)
{
    // The slide records each tab inside its 1 px border.
    float start = spans[first]->start - 1;
    // Places relative to the box, border included. Spans of 78 px at 1 and 58 px at 85 become 80
    // px at 0 and 60 px at 84, which makes the box 144 px wide. Gaps within the run are thus part
    // of the width, while the gap to the next tab comes from the strip.
    std::vector<motion::slide::Span> drawn;
    drawn.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        drawn.push_back({ spans[i]->start - 1 - start, spans[i]->length + 2 });
    // Needs at least one tab in the run, and a known span for each of them. The caller ensures
    // both, since a tab without a span is never counted as hidden.
    float width = drawn.back().start + drawn.back().length;
    auto unavailable = i18n::text(app, "state.unavailable");
    // Elements give their nodes while they prepaint, inside their parent's node.
    auto box = ivra::elements::canvas::canvas(
        [tabs, drawn = std::move(drawn), first, selected, unavailable](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) {
            if (!window.accessibility_frame())
                return;
            for (std::size_t k = 0; k < drawn.size(); ++k) {
                std::size_t i = first + k;
                Choice const& tab = (*tabs)[i];
                // The same name and index that render gives the full tab, so the id belongs to the
                // tab and not to the way it is drawn.
                auto id = window.push_element_id(ivra::ElementId::named_integer(SharedString::from_static("tab"), i));
                ivra::a11y::Node node;
                node.role = ivra::a11y::Role::Tab;
                node.label = tab.label.to_string();
                node.selected = selected == i;
                if (tab.disabled)
                    node.description = unavailable.to_string();
                else
                    node.actions |= ivra::platform::accessibility::action_bit(ivra::a11y::Action::Click);
                ivra::Bounds<ivra::Pixels> at { { bounds.origin.x + ivra::px(drawn[k].start), bounds.origin.y }, { ivra::px(drawn[k].length), bounds.size.height } };
                double scale = window.scale_factor();
                // Left, top, right and bottom edges in device pixels: a tab at x 100, 80 px wide,
                // at scale 1.5 gives 150 and 270. record_bounds below takes the unscaled rectangle
                // instead.
                node.bounds = std::array<double, 4> { double(at.origin.x.value) * scale, double(at.origin.y.value) * scale, (double(at.origin.x.value) + double(at.size.width.value)) * scale,
                    (double(at.origin.y.value) + double(at.size.height.value)) * scale };
                auto node_id = id.hash_u64();
                // Only a node that was taken in may be popped; popping after a refusal would close
                // the parent's node.
                if (window.accessibility().push_node(node_id, std::move(node))) {
                    window.accessibility().record_bounds(node_id, at);
                    window.accessibility().pop_node();
                }
                // Pairs with the push above whether or not the node was taken; without it the ids
                // of the following tabs would nest under this one.
                window.pop_element_id();
            }
        },
        nullptr);
    // A box that shrank in a narrow strip would shift the tabs after it away from the places they
    // were measured at.
    box.style().flex_shrink = 0;
    box.style().size = { Length::pixels(width), Length::rems(height_rems) };
    return ivra::ElementBox::make(std::move(box));
}

// Stretches a canvas over its parent without taking room in the parent's flex row. The parent must
// be positioned, as the strip is, for the zero insets to refer to it.
ivra::ElementBox filling(ivra::elements::canvas::Canvas<void> canvas)
{
    canvas.style().position = ivra::Position::Absolute;
    canvas.style().extras().inset = { Length::pixels(0), Length::pixels(0), Length::pixels(0), Length::pixels(0) };
    return ivra::ElementBox::make(std::move(canvas));
}

// The strip's select step: logs the pick and hands the key to the owner.
void select(std::vector<Choice> const& tabs, std::size_t index, ivra::ElementId const& id, ChangeFn const& on_change, ivra::Window& window, ivra::App& app)
{
    // Checked access: an index past the end throws instead of reading beyond the list.
    Choice const& tab = tabs.at(index);
    LOG_INFO(LOG_TARGET, "tabs {}: {}", id.debug(), tab.key.view());
    // Nothing is stored here. The strip shows the new tab only when the owner renders it with that
    // key selected.
    if (on_change)
        (*on_change)(tab.key, window, app);
}

// Finds the nearest enabled tab from `from`, wrapping at both ends. `from` itself is tried last,
// so a lone enabled tab finds itself, and it may be -1 or n to start just outside the list. With
// no tab enabled the answer is empty.
std::optional<std::size_t> search(std::vector<bool> const& enabled, std::ptrdiff_t from, int direction)
{
    auto n = std::ptrdiff_t(enabled.size());
    std::ptrdiff_t at = from;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        // The remainder of a negative number is negative in C++, hence the second step: from 0
        // backwards among 3 tabs, -1 % 3 is -1, plus 3 is 2, the last tab.
        at = ((at + direction) % n + n) % n;
        if (enabled[std::size_t(at)])
            return std::size_t(at);
    }
    return std::nullopt;
}

}

// Turns a key into a target tab without acting on it. A known key counts as handled even when no
// tab is enabled, and then carries no target; other keys, and any key on an empty strip, are left
// to whoever else listens.
KeyStep key_step(std::string_view key, std::vector<bool> const& enabled, std::optional<std::size_t> selected, bool vertical)
{
    auto n = std::ptrdiff_t(enabled.size());
    if (n == 0)
        return {};
    // Only the arrows along the strip's axis are taken; the other two pass through unhandled.
    std::string_view previous = vertical ? "up" : "left", next = vertical ? "down" : "right";
    // Without a selection the search starts at 0 going back and at n - 1 going forward, so in a
    // strip of 4 enabled tabs the first press lands on tab 3 or on tab 0.
    if (key == previous)
        return { true, search(enabled, selected ? std::ptrdiff_t(*selected) : 0, -1) };
    if (key == next)
        return { true, search(enabled, selected ? std::ptrdiff_t(*selected) : n - 1, +1) };
    if (key == "home")
        return { true, search(enabled, -1, +1) };
    if (key == "end")
        return { true, search(enabled, n, -1) };
    return {};
}

// The width the strip needs with all labels shown, whether or not it shows them now. Labels are
// weighed at 400 throughout, so the result does not depend on which tab is selected.
float Tabs::natural_width(std::vector<Choice> const& tabs, ivra::Window& window, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    float r = window.rem_size().value;
    // The icon at the size each tab draws it, and the strip's gap between tabs, none after the
    // last: a strip exactly as wide as its tabs keeps their labels.
    float icon = primitives::icon::SIZE_STEPS[0] / 16 * r * theme.text_scale;
    // Starts one gap below zero because the loop adds a gap after each tab. At a 16 px rem, labels
    // of 40 and 60 px give -4 + 70 + 90 = 156.
    float width = tabs.empty() ? 0 : -0.25f * r;
    for (Choice const& tab : tabs) {
        // Padding of 0.75 rem and a 1 px border on both sides, then the strip's gap of 0.25 rem.
        // These, and the 0.375 rem before a detail or after an icon, repeat the styles set in
        // render and must change together with them.
        width += measure_label(tab.label, 1, window, app, 400) + 2 * (0.75f * r + 1) + 0.25f * r;
        if (tab.detail)
            width += measure_label(*tab.detail, 1, window, app, 400) + 0.375f * r;
        if (tab.icon != Choice::NO_ICON)
            width += icon + 0.375f * r;
    }
    return width;
}

// Uses up the builder: the tabs and the panel are moved out, so it can be called once.
ivra::ElementBox Tabs::render(ivra::Window& window, ivra::App& app) &&
{
    // The listeners and canvases below hold this pointer, which keeps the list alive after render
    // returns. A missing list becomes an empty one, so nothing later has to test for null.
    auto shared = m_tabs ? std::move(m_tabs) : std::make_shared<std::vector<Choice> const>();
    auto const& tabs = *shared;
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    bool vertical = m_placement == Placement::Left;

    std::vector<SharedString> keys;
    keys.reserve(tabs.size());
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        keys.push_back(tabs[i].key);
        // With duplicate keys the first tab wins. A key that matches no tab leaves the selection
        // empty, and no tab is drawn as selected.
        if (!selected && m_selected && tabs[i].key == *m_selected)
            selected = i;
    }
    ivra::ElementId slide_id = child(m_id, "slide");
    std::optional<motion::slide::Track> track;
    if (m_selected)
        track = motion::slide::Slide::track(slide_id, keys, *m_selected, window, app);
    auto slide = motion::slide::Slide::entity(slide_id, window, app);

    // Starts with the current selection and count 0, so the first panel appears without a fade.
    // Each later change of key raises the count, which names the fade's animation below and so
    // starts a new one.
    auto panel_changes = ivra::use_keyed_state<PanelChanges>(window, child(m_id, "panel"), app, PanelChanges { 0, m_selected });
    if (app.read(panel_changes).value != m_selected)
        app.update_entity(panel_changes, [&](PanelChanges& changes, auto&) {
            changes.value = m_selected;
            ++changes.count;
        });
    std::uint64_t changes = app.read(panel_changes).count;

    ivra::FocusHandle focus = primitives::focus::element_focus_handle(child(m_id, "focus"), true, window, app);
    bool focused = window.focused() == focus.id();
    auto strip_width = ivra::use_keyed_state<StripWidth>(window, child(m_id, "strip-width"), app, StripWidth {});

    bool compact = false;
    std::optional<ivra::Entity<NaturalWidth>> natural;
    // Labels may go only if each tab has an icon to stand for it. The test for an empty list is
    // needed because all_of is true of one.
    if (!vertical && !tabs.empty() && std::ranges::all_of(tabs, [](Choice const& tab) { return tab.icon != Choice::NO_ICON; })) {
        natural = ivra::use_keyed_state<NaturalWidth>(window, child(m_id, "natural-width"), app, NaturalWidth {});
        // Zero until the strip has been laid out once; the first frame therefore shows the labels.
        float measured = app.read(strip_width).pixels;
        // Weighed where the strip was last drawn; tabs that changed since are weighed here first,
        // in the window's style, until the strip weighs them in its own.
        if (measured > 0) {
            if (!app.read(*natural).same_tabs(tabs, window.rem_size().value, theme.text_scale))
                weigh(*natural, tabs, window, app);
            // Compared with the width the labels need, not with the narrower width of the icons:
            // at 300 px against 320 the strip stays compact from frame to frame instead of
            // switching back and forth.
            compact = measured < app.read(*natural).width;
        }
    }

    // Only a strip drawn as last time, with every tab's span known, may leave out what lay outside.
    auto shown = ivra::use_keyed_state<Shown>(window, child(m_id, "shown"), app, Shown {});
    float rem_px = window.rem_size().value;
    Hidden hidden;
    hidden.after = tabs.size();
    std::vector<std::optional<motion::slide::Span>> spans;
    // A vertical strip counts as unchanged, so it takes neither branch below: it hides nothing and
    // records nothing.
    bool same = vertical || app.read(shown).same(tabs, selected, rem_px, theme.text_scale, compact);
    if (!vertical && same && app.read(shown).known && app.read(slide).rects.size() == tabs.size()) {
        spans = app.read(slide).rects;
        Shown const& last = app.read(shown);
        // A window grown since moves the strip's shown end with its own right edge.
        float end = last.end + std::max(0.0f, window.viewport_size().width.value - last.viewport);
        // A tab whose span is unknown counts as in sight, which ends the run at that tab.
        auto outside = [&](std::size_t i, bool before) {
            if (!spans[i])
                return false;
            // The slide records each tab inside its 1 px border.
            return before ? spans[i]->start + spans[i]->length + 1 <= last.start : spans[i]->start - 1 >= end;
        };
        // Both runs grow inwards from the ends, and the second stops at the first, so they never
        // overlap. Take eight tabs of 80 px every 84 px, with 100 to 400 in sight: tab 0 ends at
        // 80 and tab 5 starts at 420, so `before` is 1 and `after` is 5.
        while (hidden.before < tabs.size() && outside(hidden.before, true))
            ++hidden.before;
        while (hidden.after > hidden.before && outside(hidden.after - 1, false))
            --hidden.after;
        // In that example the limits are 80 and 420: the part in sight may move between them
        // without a box coming into view.
        if (hidden.before > 0)
            hidden.reach_start = spans[hidden.before - 1]->start + spans[hidden.before - 1]->length + 1;
        if (hidden.after < tabs.size())
            hidden.reach_end = spans[hidden.after]->start - 1;
    } else if (!same) {
        // The strip has changed, so this frame draws all tabs in full to have them measured.
        // `known` stays false until the canvas has recorded what is in sight.
        app.update_entity(shown, [&](Shown& state, auto&) {
            state.tabs = NaturalWidth::of(tabs);
            state.selected = selected;
            state.rem = rem_px;
            state.text_scale = theme.text_scale;
            state.compact = compact;
            state.known = false;
        });
    }

    ivra::ElementId id = m_id;
    ChangeFn on_change = m_on_change;

    auto strip = div()
                     .id(child(m_id, "strip"))
                     .role(ivra::a11y::Role::TabList)
                     .a11y_orientation(vertical ? ivra::platform::accessibility::Orientation::Vertical : ivra::platform::accessibility::Orientation::Horizontal)
                     .track_focus(focus)
                     .style([&](StyleRefinement& s) {
                         s.position = ivra::Position::Relative;
                         s.display = ivra::Display::Flex;
                         s.flex_direction = vertical ? ivra::FlexDirection::Column : ivra::FlexDirection::Row;
                         s.gap = { ivra::DefiniteLength::rems(0.25f), ivra::DefiniteLength::rems(0.25f) };
                         auto& e = s.extras();
                         auto none = std::optional<ivra::AbsoluteLength>(ivra::AbsoluteLength::pixels(0));
                         auto one = std::optional<ivra::AbsoluteLength>(ivra::AbsoluteLength::pixels(1));
                         // Top, right, bottom, left: the line is drawn on the side facing the
                         // panel, so a strip below its panel has it along the top.
                         e.border_widths = { m_placement == Placement::Bottom ? one : none, vertical ? one : none, m_placement == Placement::Top ? one : none, none };
                         e.border_color = palette.border;
                         if (vertical)
                             s.padding.right = ivra::DefiniteLength::rems(0.25f);
                     });
    strip = std::move(strip).child(filling(ivra::elements::canvas::canvas(
        [strip_width, natural, shared, shown, hidden, vertical](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
            // Runs inside the strip, where the text style is the one the labels inherit. A changed
            // width may reverse the choice between labels and icons, so render has to run again.
            bool again = natural && weigh(*natural, *shared, window, app);
            // Another frame is asked for only on a difference; doing so each time would keep the
            // window drawing without end.
            if (app.read(strip_width).pixels != bounds.size.width.value) {
                app.update_entity(strip_width, [&](StripWidth& state, auto&) { state.pixels = bounds.size.width.value; });
                again = true;
            }
            if (!vertical) {
                // Tabs run past a strip narrower than they are: only the mask hides them.
                auto seen = window.content_mask().bounds;
                // An empty mask gives an end equal to the start rather than one before it.
                float start = seen.origin.x.value - bounds.origin.x.value, end = start + std::max(0.0f, seen.size.width.value);
                float viewport = window.viewport_size().width.value;
                auto font = window.text_style().font();
                Shown const& last = app.read(shown);
                // Boxes drawn at the widths of another font are drawn again in full.
                bool boxed = hidden.before > 0 || hidden.after < shared->size();
                // Kept in a variable because the update below replaces the stored font, while the
                // test after it still needs the answer.
                bool refont = !same_face(last.font, font);
                if (!last.known || refont || last.start != start || last.end != end || last.viewport != viewport)
                    app.update_entity(shown, [&](Shown& state, auto&) {
                        state.start = start;
                        state.end = end;
                        state.viewport = viewport;
                        state.font = font;
                        state.known = !(refont && boxed);
                    });
                // A box that came into sight is drawn with its label in the next frame.
                if (start < hidden.reach_start || end > hidden.reach_end || (refont && boxed))
                    again = true;
            }
            // The loop ends here: once a frame finds what the last one stored, no further frame
            // follows.
            if (!again)
                return;
            // One notification stands for all the states written above, whichever of them changed;
            // render reads them afresh in the frame requested next.
            app.update_entity(strip_width, [](StripWidth&, auto& cx) { cx.notify(); });
            window.request_animation_frame();
        },
        nullptr)));
    strip = std::move(strip).child(ivra::ElementBox::make(motion::slide::Slide::measure_strip(slide, vertical ? 1 : 0)));

    if (track && track->known) {
        motion::slide::Span from = track->from, to = track->to;
        float thick = 0.125f * window.rem_size().value;
        // The indicator lies against the same edge as the border line. Being absolute, it takes no
        // place in the row and adds no gap between tabs.
        auto bar = div().bg(palette.accent).style([&](StyleRefinement& s) {
            s.position = ivra::Position::Absolute;
            auto& inset = s.extras().inset;
            if (vertical) {
                inset.right = Length::pixels(0);
                s.size.width = Length::pixels(thick);
            } else {
                (m_placement == Placement::Top ? inset.bottom : inset.top) = Length::pixels(0);
                s.size.height = Length::pixels(thick);
            }
        });
        // The generation is part of the id, so a new track starts its own animation while repeated
        // renders of the same track continue the running one.
        strip = std::move(strip).child(ivra::elements::animation::with_animation(std::move(bar), ivra::ElementId::named_integer(SharedString::from_static("tab-indicator"), track->generation),
            ivra::elements::animation::Animation(motion::duration(320ms, app)), [from, to, vertical](Div bar, std::size_t, float t) {
                float e = motion::spring(t);
                // Place and length move together: from 0 and 80 px to 84 and 60 px, the halfway
                // point e = 0.5 gives 42 and 70.
                float start = from.start + (to.start - from.start) * e, length = from.length + (to.length - from.length) * e;
                return std::move(bar).style([&](StyleRefinement& s) {
                    if (vertical) {
                        s.extras().inset.top = Length::pixels(start);
                        s.size.height = Length::pixels(length);
                    } else {
                        s.extras().inset.left = Length::pixels(start);
                        s.size.width = Length::pixels(length);
                    }
                });
            }));
    }

    // Used for full tabs and for boxes alike, so hiding tabs does not change the strip's height. A
    // density value of 2 gives 2 rem.
    float height = 1.5f + 0.25f * float(theme.density);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        Choice const& tab = tabs[i];
        bool is_selected = selected == i;
        if (i < hidden.before || i >= hidden.after) {
            // One box stands for the whole run. Setting i to last - 1 lets the loop's increment
            // land on the tab after it: with `before` 1, `after` 5 and eight tabs, the boxes cover
            // tab 0 and tabs 5 to 7.
            std::size_t last = i < hidden.before ? hidden.before : tabs.size();
            strip = std::move(strip).child(hidden_run(shared, spans, i, last, selected, height, app));
            i = last - 1;
            continue;
        }
        ivra::Hsla text = tab.disabled ? palette.fg_disabled : is_selected ? palette.fg
                                                                           : palette.fg_muted;
        // The 1 px border is there on each tab and is merely transparent without focus, so showing
        // the focus ring moves nothing; the spans and the natural width both count on it.
        auto view = div()
                        .id(ivra::ElementId::named_integer(SharedString::from_static("tab"), i))
                        .role(ivra::a11y::Role::Tab)
                        .a11y_label(tab.label)
                        .a11y_selected(is_selected)
                        .text_color(text)
                        .border(1, focused && is_selected ? palette.focus : ivra::Hsla::transparent_black())
                        .rounded(0.375f * window.rem_size().value * theme.radius_scale)
                        .style([&](StyleRefinement& s) {
                            s.position = ivra::Position::Relative;
                            s.display = ivra::Display::Flex;
                            s.align_items = ivra::AlignItems::Center;
                            // Tabs keep their full width and run past a narrow strip, where the
                            // mask cuts them off, instead of squeezing their labels.
                            s.flex_shrink = 0;
                            s.gap = { ivra::DefiniteLength::rems(0.375f), ivra::DefiniteLength::rems(0.375f) };
                            s.size.height = Length::rems(height);
                            s.padding.left = s.padding.right = ivra::DefiniteLength::rems(0.75f);
                            s.text().font_size = ivra::AbsoluteLength::rems(0.75f * theme.text_scale);
                            s.text().font_weight = is_selected ? 500.0f : 400.0f;
                        });
        // A disabled tab gets no click, hover or context listener, and the keys pass over it
        // through search.
        if (tab.disabled) {
            view = std::move(view).a11y_description(i18n::text(app, "state.unavailable"));
        } else {
            view = std::move(view)
                       .cursor(ivra::CursorStyle::PointingHand)
                       .hover([fg = palette.fg](StyleRefinement& s) { s.text().color = fg; })
                       .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                           if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                               window.prevent_default();
                       })
                       .on_click([shared, i, id, on_change, is_selected](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                           // Clicking the tab already selected reports nothing, as the key handler
                           // does below.
                           if (!is_selected)
                               select(*shared, i, id, on_change, window, app);
                       });
            if (m_on_context)
                view = std::move(view).on_mouse_down([key = tab.key, on_context = m_on_context](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase,
                                                         ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                    if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Right || !hitbox.is_hovered(window))
                        return;
                    // The click ends here, so a handler further out does not answer the same right
                    // click as well.
                    window.prevent_default();
                    app.stop_propagation();
                    LOG_INFO(LOG_TARGET, "tabs: context on {}", key.view());
                    (*on_context)(key, event.position, window, app);
                });
        }
        if (tab.icon != Choice::NO_ICON)
            view = std::move(view).child(primitives::icon::Icon(primitives::icon::IconKind(tab.icon)).size(0).color(text).render(window, app));
        // Without the label the tooltip names the tab to the eye, and the accessibility label set
        // above still names it to a screen reader. The detail is left out too.
        if (compact) {
            view = std::move(view).tooltip(primitives::tooltip::text(tab.label));
        } else {
            view = std::move(view).child(ivra::ElementBox::make(ivra::elements::text::Text { tab.label }));
            if (tab.detail)
                view = std::move(view).child(div().text_color(palette.fg_subtle).child(ivra::ElementBox::make(ivra::elements::text::Text { *tab.detail })));
        }
        // The index must be the tab's place in the whole list, hidden tabs included, because
        // render reads the recorded spans back by that index.
        view = std::move(view).child(ivra::ElementBox::make(motion::slide::Slide::measure_item(slide, i, vertical)));
        strip = std::move(strip).child(std::move(view));
    }
    strip = std::move(strip).on_key_down([shared, selected, id, on_change, vertical](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
        if (phase != ivra::DispatchPhase::Bubble)
            return;
        std::vector<bool> enabled;
        for (Choice const& tab : *shared)
            enabled.push_back(!tab.disabled);
        KeyStep step = key_step(event.keystroke.key, enabled, selected, vertical);
        if (!step.handled)
            return;
        // Stopped even when there is no tab to go to, so an arrow key the strip understands does
        // not also act on something around it.
        app.stop_propagation();
        // With a single enabled tab the search wraps round to the selected one, which is no change
        // to report.
        if (step.to && step.to != selected)
            select(*shared, *step.to, id, on_change, window, app);
    });

    auto outer = div().id(m_id).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = vertical ? ivra::FlexDirection::Row : ivra::FlexDirection::Column;
        s.gap = { ivra::DefiniteLength::rems(1), ivra::DefiniteLength::rems(1) };
    });
    std::optional<ivra::ElementBox> panel;
    if (m_panel) {
        auto holder = div()
                          .style([](StyleRefinement& s) {
                              s.flex_grow = 1;
                              s.flex_shrink = 1;
                              s.flex_basis = Length::pixels(0);
                              // A flex item otherwise keeps at least its content's width; the zero
                              // minimum lets a panel with wide content shrink to the room it has.
                              s.min_size.width = Length::pixels(0);
                          })
                          .child(std::move(*m_panel));
        // Count 0 means the selection has not changed since the strip first appeared, so the panel
        // is shown at once.
        if (changes == 0)
            panel = ivra::ElementBox::make(std::move(holder));
        else
            panel = ivra::ElementBox::make(ivra::elements::animation::with_animation(std::move(holder), ivra::ElementId::named_integer(SharedString::from_static("tab-panel"), changes),
                ivra::elements::animation::Animation(motion::duration(200ms, app)).with_easing(motion::ease_out_cubic), [](Div holder, std::size_t, float t) { return std::move(holder).opacity(t); }));
    }
    // Child order sets the place on screen: the panel goes before the strip only when the strip is
    // at the bottom. Just one of the two tests can hold, so the panel is moved out once.
    if (m_placement == Placement::Bottom && panel)
        outer = std::move(outer).child(std::move(*panel));
    outer = std::move(outer).child(std::move(strip));
    if (m_placement != Placement::Bottom && panel)
        outer = std::move(outer).child(std::move(*panel));
    return ivra::ElementBox::make(std::move(outer));
}

}
