#pragma once

#include "framework/app/menu.h"

namespace ivra {
class App;
}

namespace ulvo_table::menus {

// The window's View menu: the zoom rows, with Actual Size.
ivra::Menu view_menu(ivra::App& app);

}
