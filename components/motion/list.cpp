/*
 * Lays keyed rows out at absolute tops and slides each from where it was drawn to where it now
 * belongs. The places live in keyed state under the list's id, so they outlast the Flip, which one
 * render uses up. Render first folds the new order into the places, using the heights known so
 * far, and then builds the rows at their tops for this moment. A canvas in each row writes back
 * the height it finds, and a changed height asks for another frame.
 */
#include "components/motion/list.h"

#include <algorithm>

#include "base/fatal.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::motion::list {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// From 0 to 40 over 200 ms, 50 ms in: p = 0.25, eased to 0.0625, so the top is 2.5. Past the end p
// stays at 1 and the row rests at `to`.
float drawn_top(Place const& place, ivra::platform::Instant now, ivra::platform::Duration length)
{
    float elapsed = std::chrono::duration<float>(now - place.start).count();
    // The tiny floor keeps a zero length from dividing by zero.
    float d = std::max(std::chrono::duration<float>(length).count(), 1.0f / (1 << 23));
    float p = std::min(elapsed / d, 1.0f);
    return place.from + (place.to - place.from) * ease_in_out_cubic(p);
}

Div Flip::render(ivra::Window& window, ivra::App& app) &&
{
    auto places = ivra::use_keyed_state<Places>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("places")), app, Places {});
    auto now = app.foreground_executor().now();
    auto length = duration(200ms, app);

    float total = app.update_entity(places, [&](Places& state, auto&) {
        auto& map = state.by_key;
        // A height of 0 counts as not yet measured. Gliding needs full heights both now and at the
        // previous layout.
        bool all_measured = !map.empty() && std::ranges::all_of(m_items, [&](Row const& row) {
            auto found = map.find(std::string(row.first.view()));
            return found != map.end() && found->second.height > 0;
        });
        bool animate = all_measured && state.measured;
        state.measured = all_measured;
        // Keys that left the list are forgotten: one that returns starts anew, with no glide.
        std::erase_if(map, [&](auto const& entry) {
            return std::ranges::none_of(m_items, [&](Row const& row) { return row.first.view() == entry.first; });
        });
        float y = 0;
        for (auto const& [key, element] : m_items) {
            // A fresh place starts on its target with no moves, so it appears there without a
            // glide. Keys must be unique, since rows with equal keys would share one place.
            auto [at, fresh] = map.try_emplace(std::string(key.view()), Place { now, 0, 0, y, y });
            Place& place = at->second;
            if (!fresh && place.to != y) {
                // `from` has to be worked out before `to` and `start` change, because drawn_top
                // reads the old glide: a row redirected halfway carries on from where it is seen.
                // Without animation both ends become y, which is a jump.
                place.from = animate ? drawn_top(place, now, length) : y;
                place.to = y;
                place.start = now;
                ++place.moves;
            }
            // Heights 30, 0 (unmeasured) and 20 give tops 0, 30 and 30 and a total of 50.
            y += place.height;
        }
        return y;
    });

    Places const& state = app.read(places);
    bool gliding = std::ranges::any_of(state.by_key, [&](auto const& entry) { return entry.second.moves > 0 && now - entry.second.start < length; });
    if (gliding)
        window.request_animation_frame();

    auto const& theme = app.global<theme::Theme>();
    auto list = div().style([total](StyleRefinement& s) {
        s.position = ivra::Position::Relative;
        // Absolute rows add nothing to their parent's height, so the list is given the sum.
        s.size.height = Length::pixels(total);
    });
    // Kept aside and appended last, so that it paints over the rows it passes.
    std::optional<Div> held_row;
    for (auto& [key, element] : m_items) {
        auto found = state.by_key.find(std::string(key.view()));
        // The layout above entered each key, so a miss here is a broken invariant.
        if (found == state.by_key.end())
            base::fatal("no entry found for key");
        bool held = m_held && *m_held == key;
        float top = held ? m_held_top : drawn_top(found->second, now, length);
        auto measure = ivra::elements::canvas::canvas(
            [places, name = std::string(key.view())](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
                float height = bounds.size.height.value;
                auto const& map = app.read(places).by_key;
                auto at = map.find(name);
                // An unchanged height ends the chain of extra frames. A key that has left the map
                // is not brought back, which `by_key[name]` below would do.
                if (at == map.end() || at->second.height == height)
                    return;
                app.update_entity(places, [&](Places& state, ivra::Context<Places>& context) {
                    state.by_key[name].height = height;
                    context.notify();
                });
                window.request_animation_frame();
            },
            nullptr);
        measure.style().position = ivra::Position::Absolute;
        measure.style().extras().inset.top = measure.style().extras().inset.left = Length::pixels(0);
        measure.style().size = { Length::fraction(1), Length::fraction(1) };
        auto row = div()
                       .style([top](StyleRefinement& s) {
                           s.position = ivra::Position::Absolute;
                           s.extras().inset.left = s.extras().inset.right = Length::pixels(0);
                           s.extras().inset.top = Length::pixels(top);
                       })
                       .child(std::move(element))
                       .child(std::move(measure));
        if (held)
            held_row = decltype(row)(std::move(row).shadow(theme.elevation_shadows(1)));
        else
            list = decltype(list)(std::move(list).child(std::move(row)));
    }
    if (held_row)
        list = decltype(list)(std::move(list).child(std::move(*held_row)));
    return list;
}

}
