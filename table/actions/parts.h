#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "components/buttons/button.h"
#include "components/overlays/dialog.h"
#include "components/primitives/focus.h"
#include "framework/app/app.h"
#include "framework/app/menu.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "table/marks.h"
#include "ui/i18n/catalog.h"

// What the window's own menus and dialogs are made of: a menu row that dispatches its action, a
// footer button the screen reader finds by its id, and the close that empties the dialog slot.
namespace ulvo_table::actions {

template<typename A>
ivra::MenuItem menu_item(char const* key, ivra::App& app)
{
    return ivra::MenuItem::command(ulvo_ui::i18n::t(app, key), A {});
}

// Without `clicked` the button only dismisses the dialog. With `focus` it is a stop of the
// dialog's Tab order, so that Enter or Space presses it.
inline ulvo_ivra_component::overlays::dialog::FooterBuilder dialog_button(char const* id, ivra::SharedString label, ulvo_ivra_component::buttons::ButtonVariant variant,
    std::function<void(ivra::Window&, ivra::App&)> clicked, bool disabled = false, std::optional<ivra::FocusHandle> focus = std::nullopt)
{
    using namespace ulvo_ivra_component::buttons;
    return [id, label = std::move(label), variant, clicked = std::move(clicked), disabled, focus = std::move(focus)](ulvo_ivra_component::overlays::dialog::Callback const& dismiss) {
        auto run = clicked ? clicked : std::function<void(ivra::Window&, ivra::App&)>([dismiss](ivra::Window& window, ivra::App& app) { (*dismiss)(window, app); });
        auto made = button::Button(ivra::ElementId::name(ivra::SharedString::from_static(id)), label, variant).disabled(disabled);
        if (focus)
            made = button::Button(std::move(made).focus_handle(*focus));
        return marks::marked(id, ivra::a11y::Role::Group, std::nullopt,
            ivra::into_element(std::move(made).on_click(click_callback([run](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { run(window, app); }))));
    };
}

// A footer button that is a stop of the dialog's Tab order, so that the keyboard reaches it.
inline ulvo_ivra_component::overlays::dialog::FooterBuilder stop_button(char const* id, ivra::SharedString label, ulvo_ivra_component::buttons::ButtonVariant variant,
    std::function<void(ivra::Window&, ivra::App&)> clicked, ivra::Window& window, ivra::App& app)
{
    auto focus = ulvo_ivra_component::primitives::focus::element_focus_handle(
        ivra::ElementId::named_child(ivra::ElementId::name(ivra::SharedString::from_static(id)), ivra::SharedString::from_static("focus")), true, window, app);
    return dialog_button(id, std::move(label), variant, std::move(clicked), false, std::move(focus));
}

// Empties the window's dialog slot, in an update of the window `W` held weakly.
template<typename W>
ulvo_ivra_component::overlays::dialog::Callback dialog_closer(ivra::WeakEntity<W> weak)
{
    return ulvo_ivra_component::overlays::dialog::callback([weak](ivra::Window&, ivra::App& app) {
        if (auto alive = weak.upgrade())
            app.update_entity(*alive, [](W& state, ivra::Context<W>& cx) { state.close_dialog(cx); });
    });
}

}
