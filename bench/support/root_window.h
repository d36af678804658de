#pragma once

// A headless window whose root view is the app's own root (title bar, update banner, menus,
// notices) with the app's update state as the caller makes it: what the update benchmarks draw.

#include <chrono>
#include <functional>
#include <optional>

#include "components/primitives/tests/component_fixture.h"
#include "ui/commands/actions.h"
#include "ui/shell/root.h"
#include "ui/shell/tests/shell_catalog.h"
#include "ui/updates/global.h"
#include "ui/updates/updates.h"

namespace bench {

// A display's frame interval at 60 Hz.
inline constexpr std::chrono::nanoseconds FRAME { 16'666'667 };

// Before the fixture's base: its window draws once while that is made.
struct RootHolder {
    std::optional<ivra::Entity<ulvo_ui::shell::root::Root>> app_root;
    std::optional<ivra::Entity<ulvo_ui::updates::Updates>> updates;
};

struct AppRootWindow : RootHolder, ulvo_ivra_component::testing::ComponentFixture {
    explicit AppRootWindow(std::function<ulvo_ui::updates::Updates()> const& make_updates)
        : ComponentFixture(
            [this](ivra::Window&, ivra::App&) {
                auto box = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
                if (app_root)
                    box = ivra::elements::div::Div(std::move(box).child(ivra::into_element(*app_root)));
                return box;
            },
            { ivra::px(1100), ivra::px(720) })
    {
        ulvo_ui::commands::register_actions();
        update([&](ivra::App& app) {
            ulvo_ui::shell::testing::use_catalog(app);
            updates = app.new_entity<ulvo_ui::updates::Updates>([&](auto&) { return make_updates(); });
            app.set_global(ulvo_ui::updates::GlobalUpdates { *updates });
            ulvo_ui::updates::on_check_for_updates(app);
        });
        with_window([&](ivra::Window& window, ivra::App& app) {
            app_root = ulvo_ui::shell::root::Root::create(ulvo_platform::AppKind::UlvoTable, std::nullopt, true, {}, {}, window, app);
        });
        redraw();
    }
};

}
