/*
 * Joins a translated title to the zoom rows the office code builds, adding no rows here.
 */
#include "table/menus.h"

#include "office/zoom/menu.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::menus {

ivra::Menu view_menu(ivra::App& app)
{
    return ivra::Menu { ulvo_ui::i18n::t(app, "menu.view"), ulvo_office::zoom::zoom_menu_rows(false, app) };
}

}
