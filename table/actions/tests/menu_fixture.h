#pragma once

#include "components/primitives/tests/component_fixture.h"
#include "table/actions/actions.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

// A window for building the spreadsheet menus: the actions announced before its App is made, as
// the program does, and the app's catalog in English.
namespace ulvo_table::actions::testing {

struct Announced {
    Announced() { register_actions(); }
};

struct MenuFixture : Announced, ulvo_ivra_component::testing::ComponentFixture {
    MenuFixture()
        : ComponentFixture([](ivra::Window&, ivra::App&) { return ivra::elements::div::div(); })
    {
        update([](ivra::App& app) { ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() }); });
    }
};

}
