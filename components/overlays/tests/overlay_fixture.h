/*
 * Builds the window's tree anew for each frame from two pieces of state, the opener field and the
 * test's overlay callback. A test changes state, draws a frame, then finds quads, borders and
 * glyphs in the drawn scene by their exact colour. Focus and text are read and set through the
 * window and the app, so a check sees what the last update left.
 */
#pragma once

// A headless window with an opener field outside and an owner that builds its overlays while they
// are open; the overlays' own handlers close them, as a real owner's would.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "components/actions/key_bindings.h"
#include "components/forms/input.h"
#include "components/forms/text/text_input.h"
#include "components/primitives/focus.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::overlays::testing {

using Field = ivra::Entity<forms::text::TextInput>;

// Built before the window opens, since its first frame reads them.
struct OverlayState {
    using Tree = std::function<void(ivra::elements::div::Div&, ivra::Window&, ivra::App&)>;

    // Empty during the first frame, because making the field takes a window that is already open.
    std::optional<Field> opener;
    // What the test adds over the opener each frame.
    Tree overlays;
};

// OverlayState has to stay the first base: bases are constructed in order, and the callback handed
// to ComponentFixture reads both of its members.
struct OverlayFixture : OverlayState, ulvo_ivra_component::testing::ComponentFixture {

    explicit OverlayFixture(ivra::Size<ivra::Pixels> size = { ivra::px(800), ivra::px(600) })
        : ComponentFixture([this](ivra::Window& window, ivra::App& app) { return tree(window, app); }, size)
    {
        update([](ivra::App& app) {
            bind_input_keys(app);
            primitives::focus::bind_focus_keys(app);
        });
        platform_window().simulate_active_status_change(true);
        opener = field();
        frame();
        // Drops what the setup logged, so a test's log checks start from nothing.
        ivra::testing::take_logs();
    }

    Field field()
    {
        return with_window([&](ivra::Window& window, ivra::App& app) {
            auto made = app.new_entity<forms::text::TextInput>([&](ivra::Context<forms::text::TextInput>& cx) { return forms::text::TextInput(window, cx); });
            window.refresh();
            return made;
        });
    }

    ivra::elements::div::Div tree(ivra::Window& window, ivra::App& app)
    {
        auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
        if (opener)
            root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(forms::input::Input(*opener))));
        // Runs after the opener is in place and gets root by reference, so the callback can
        // replace it with a Div that holds more children.
        if (overlays)
            overlays(root, window, app);
        return root;
    }

    ivra::FocusHandle handle_of(Field const& f)
    {
        return update([&](ivra::App& app) { return app.read(f).focus_handle(); });
    }
    void focus(ivra::FocusHandle const& handle)
    {
        with_window([&](ivra::Window& window, ivra::App& app) { window.focus(handle, app); });
        // Focus scopes look at the last drawn frame to tell what lies inside them, so the move is
        // followed by a frame.
        frame();
    }
    std::optional<ivra::FocusId> focused()
    {
        return with_window([](ivra::Window& window, ivra::App&) { return window.focused(); });
    }
    std::string text(Field const& f)
    {
        return update([&](ivra::App& app) { return app.read(f).text(); });
    }
    void set_text(Field const& f, std::string const& value)
    {
        update([&](ivra::App& app) { app.update_entity(f, [&](forms::text::TextInput& input, ivra::Context<forms::text::TextInput>& cx) { input.set_value(value, cx); }); });
        redraw();
    }
    std::size_t overlay_records()
    {
        // Counts the records of all windows; one whose takeover has gone still counts until
        // hand_back or take_unclosed removes it.
        return update([](ivra::App& app) { return app.default_global<primitives::focus::Overlays>().records.size(); });
    }
    // The first drawn quad filled with exactly this colour: a fading one does not count.
    ivra::scene::Quad const* quad_of(ivra::Hsla colour, std::optional<float> width = std::nullopt)
    {
        // The width is compared exactly, which works for the panel since 27.5 * 16 = 440 has no
        // rounding. Look the quad up again after each new frame instead of keeping the pointer.
        for (auto const& quad : scene().quads()) {
            if (quad.background.solid == colour && (!width || quad.bounds.size.width == *width))
                return &quad;
        }
        return nullptr;
    }
    bool border_in(ivra::Hsla colour)
    {
        // Only the top width is checked: a quad bordered on its other sides alone does not count.
        return std::ranges::any_of(scene().quads(), [&](auto const& quad) { return quad.border_color == colour && quad.border_widths.top > 0; });
    }
    bool glyphs_in(ivra::Hsla colour)
    {
        return std::ranges::any_of(scene().monochrome_sprites(), [&](auto const& sprite) { return sprite.color == colour; });
    }
    // The floating dialog's panel: 27.5 rem wide in the overlay colour.
    ivra::scene::Quad const* panel() { return quad_of(theme().palette.overlay, 27.5f * 16); }
    void refresh()
    {
        with_window([](ivra::Window& window, ivra::App&) { window.refresh(); });
    }
};

}
