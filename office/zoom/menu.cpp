/*
 * Announces the zoom and find actions to the framework, binds three of them to keys and builds the
 * menu rows for the same three. Keys and rows carry equal action values, so a handler need not
 * know which of the two was used.
 */
#include "office/zoom/menu.h"

#include "framework/app/app.h"
#include "framework/keymap/binding.h"
#include "ui/i18n/catalog.h"

namespace ulvo_office::zoom {

void register_actions()
{
    ivra::register_action<office::ZoomIn>();
    ivra::register_action<office::ZoomOut>();
    ivra::register_action<office::ActualSize>();
    ivra::register_action<office::FindReplace>();
}

void bind_zoom_keys(ivra::App& app)
{
    constexpr std::string_view OFFICE = "office";
    std::vector<ivra::KeyBinding> bindings;
    bindings.push_back(ivra::KeyBinding::make("secondary-=", office::ZoomIn {}, OFFICE));
    bindings.push_back(ivra::KeyBinding::make("secondary--", office::ZoomOut {}, OFFICE));
    bindings.push_back(ivra::KeyBinding::make("secondary-0", office::ActualSize {}, OFFICE));
    // Moved in with one call, so the three bindings reach the keymap together.
    app.keymap()->write()->add_bindings(std::move(bindings));
}

std::vector<ivra::MenuItem> zoom_menu_rows(bool fit, ivra::App& app)
{
    std::vector<ivra::MenuItem> rows;
    rows.push_back(ivra::MenuItem::command(ulvo_ui::i18n::t(app, "office.zoom.in"), office::ZoomIn {}));
    rows.push_back(ivra::MenuItem::command(ulvo_ui::i18n::t(app, "office.zoom.out"), office::ZoomOut {}));
    // `fit` changes the label alone. The row still sends ActualSize, so a window that passes true
    // must itself treat that action as fitting.
    rows.push_back(ivra::MenuItem::command(ulvo_ui::i18n::t(app, fit ? "office.zoom.fit" : "office.zoom.actual"), office::ActualSize {}));
    return rows;
}

}
