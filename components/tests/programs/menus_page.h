#pragma once

// The gallery's menus page: a three-title menu bar along the top, a one-title bar "Sheet" along
// the bottom, whose menu has no room below it, a button "Behind" at (380, 40),
// the sheet tabs at (16, 40), the document tabs at (16, 80) 300 px wide, and below y 120 an area
// whose right click opens a long context menu: "Open", the submenu "More" ("Near", "Far"), then
// "Row 2" to "Row 39". Rows report "menu <row>", the button "pressed behind", the strips "sheet
// <key>", "doc select|close <id>" and "doc move <from> <to>". The command "menus" answers
// "bar closed|<title> <path>", "lower closed|<path> <x y w h of its panel>", "context closed|<path>" (each level's highlight or "-"),
// "panels <x y w h of each context level>" and
// "focus root|bar|sheets|other|none" and "titles <x of each title's centre>".

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "components/menus/bar.h"
#include "components/menus/hosts.h"
#include "components/navigation/editor_tabs.h"
#include "components/navigation/tabs.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "framework/app/menu.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/tests/programs/x11_program.h"

namespace gallery_menus {

using namespace ivra;
using namespace ulvo_ivra_component;

// A menu command that names its row.
struct Picked final : Action {
    std::string row;
    explicit Picked(std::string row)
        : row(std::move(row))
    {
    }
    TypeId type_id() const override { return ivra::type_id<Picked>(); }
    std::unique_ptr<Action> boxed_clone() const override { return std::make_unique<Picked>(row); }
    bool equals(Action const& other) const override { return other.type_id() == type_id() && static_cast<Picked const&>(other).row == row; }
    std::string_view name() const override { return "gallery::Picked"; }
};

struct State {
    std::optional<FocusHandle> root;
    std::optional<Entity<menus::menu::Open>> bar;
    std::optional<Entity<menus::bar::Titles>> titles;
    std::optional<Entity<menus::menu::Open>> context;
    std::optional<Entity<menus::menu::Open>> lower;
    std::optional<FocusHandle> sheets_focus;
    std::optional<FocusHandle> bar_focus;
    SharedString sheet = SharedString::from_static("s1");
    std::vector<navigation::editor_tabs::EditorTab> docs;
    SharedString active = SharedString::from_static("a");
};

inline void launch(App& app, State& state)
{
    app.on_action<Picked>([](Picked const& picked, App&) { testing::say("menu " + picked.row); });
    for (auto [id, modified] : { std::pair { "a", false }, { "b", true }, { "c", false }, { "d", false } })
        state.docs.push_back({ SharedString(id), SharedString(std::string(id) + ".ods"), navigation::editor_tabs::EditorTab::NO_ICON, modified, false, false });
}

inline std::vector<Menu> bar_menus()
{
    auto command = [](char const* name) { return MenuItem::command(SharedString(name), Picked(name)); };
    return {
        Menu { SharedString("File"), { command("New"), command("Open"), MenuItem::separator(), MenuItem::nested(Menu { SharedString("Recent"), { command("One"), command("Two") } }), command("Quit") } },
        Menu { SharedString("Edit"), { command("Undo"), command("Redo"), MenuItem::separator(), command("Cut"), command("Copy"), command("Paste") } },
        Menu { SharedString("View"), { command("Zoom in"), command("Zoom out") } },
    };
}

inline std::vector<Menu> lower_menus()
{
    auto command = [](char const* name) { return MenuItem::command(SharedString(name), Picked(name)); };
    return { Menu { SharedString("Sheet"), { command("Insert"), command("Rename"), command("Hide") } } };
}

inline menus::menu::Model context_model()
{
    using menus::model::MenuItem;
    auto report = [](std::string row) { return std::make_shared<std::function<void(Window&, App&)> const>([row](Window&, App&) { testing::say("menu " + row); }); };
    menus::model::Items items;
    items.push_back(MenuItem::make_row(SharedString("Open")).on_activate(report("Open")));
    items.push_back(MenuItem::make_row(SharedString("More")).submenu({ MenuItem::make_row(SharedString("Near")).on_activate(report("Near")), MenuItem::make_row(SharedString("Far")).on_activate(report("Far")) }));
    for (int i = 2; i < 40; ++i)
        items.push_back(MenuItem::make_row(SharedString("Row " + std::to_string(i))).on_activate(report("Row " + std::to_string(i))));
    return std::make_shared<menus::model::Items const>(std::move(items));
}

inline elements::div::Div page(State& state, float width, float height, Window& window, App& app)
{
    using elements::div::div;
    if (!state.root)
        state.root = app.new_focus_handle();
    ElementId bar_id = ElementId::name(SharedString::from_static("menubar"));
    auto bar = menus::bar::MenuBar(bar_id, bar_menus()).render(window, app);
    state.bar = use_keyed_state<menus::menu::Open>(window, ElementId::named_child(bar_id, SharedString::from_static("menu")), app, menus::menu::Open {});
    state.titles = use_keyed_state<menus::bar::Titles>(window, ElementId::named_child(bar_id, SharedString::from_static("titles")), app, menus::bar::Titles {});
    state.bar_focus = primitives::focus::element_focus_handle(ElementId::named_child(bar_id, SharedString::from_static("focus")), true, window, app);
    ElementId lower_id = ElementId::name(SharedString::from_static("lowerbar"));
    auto lower = menus::bar::MenuBar(lower_id, lower_menus()).render(window, app);
    state.lower = use_keyed_state<menus::menu::Open>(window, ElementId::named_child(lower_id, SharedString::from_static("menu")), app, menus::menu::Open {});
    ElementId sheets_id = ElementId::name(SharedString::from_static("sheets"));
    state.sheets_focus = primitives::focus::element_focus_handle(ElementId::named_child(sheets_id, SharedString::from_static("focus")), true, window, app);

    std::vector<forms::options::Choice> sheets;
    for (auto [key, label, icon] : { std::tuple { "s1", "Sales", primitives::icon::IconKind::Table }, { "s2", "Costs", primitives::icon::IconKind::Table },
             { "s3", "Notes", primitives::icon::IconKind::Bell }, { "s4", "Charts", primitives::icon::IconKind::Bell } }) {
        forms::options::Choice choice { SharedString(key), SharedString(label) };
        choice.icon = std::uint16_t(icon);
        sheets.push_back(std::move(choice));
    }
    auto strip = navigation::tabs::Tabs(sheets_id).tabs(std::move(sheets)).selected(state.sheet).on_change(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([&state](SharedString const& key, Window& window, App&) {
        state.sheet = key;
        testing::say("sheet " + std::string(key.view()));
        window.refresh();
    }));

    auto tell = [](char const* what) {
        return std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>(
            [what](SharedString const& id, Window&, App&) { testing::say(fmt::format("doc {} {}", what, id.view())); });
    };
    auto docs = navigation::editor_tabs::EditorTabs(ElementId::name(SharedString::from_static("docs")))
                    .tabs(state.docs)
                    .active(state.active)
                    .on_select(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([&state](SharedString const& id, Window& window, App&) {
                        state.active = id;
                        testing::say(fmt::format("doc select {}", id.view()));
                        window.refresh();
                    }))
                    .on_close(tell("close"))
                    .on_move(std::make_shared<std::function<void(std::size_t, std::size_t, Window&, App&)> const>([&state](std::size_t from, std::size_t to, Window& window, App&) {
                        auto tab = state.docs[from];
                        state.docs.erase(state.docs.begin() + std::ptrdiff_t(from));
                        state.docs.insert(state.docs.begin() + std::ptrdiff_t(to), std::move(tab));
                        testing::say(fmt::format("doc move {} {}", from, to));
                        window.refresh();
                    }));

    auto placed = [](float x, float y, float w) {
        return div().style([=](StyleRefinement& s) {
            s.position = Position::Absolute;
            s.extras().inset.left = Length::pixels(x);
            s.extras().inset.top = Length::pixels(y);
            if (w > 0)
                s.size.width = Length::pixels(w);
        });
    };
    auto behind = placed(380, 40, 80)
                      .id(ElementId::name(SharedString::from_static("behind")))
                      .role(a11y::Role::Button)
                      .a11y_label(SharedString::from_static("Behind"))
                      .border(1, app.global<theme::Theme>().palette.border)
                      .style([](StyleRefinement& s) { s.size.height = Length::pixels(28); })
                      .child(ElementBox::make(elements::text::Text { SharedString::from_static("Behind") }))
                      .on_mouse_down([](MouseDownEvent const& event, DispatchPhase phase, Hitbox const& hitbox, Window& window, App&) {
                          if (phase == DispatchPhase::Bubble && event.button == MouseButton::Left && hitbox.is_hovered(window))
                              testing::say("pressed behind");
                      });
    ElementId context_id = ElementId::name(SharedString::from_static("context"));
    state.context = use_keyed_state<menus::menu::Open>(window, ElementId::named_child(context_id, SharedString::from_static("menu")), app, menus::menu::Open {});
    auto area = placed(0, 120, width).style([height](StyleRefinement& s) { s.size.height = Length::pixels(height - 120); });
    auto context = menus::hosts::ContextMenu(context_id, std::move(area), context_model()).on_pointer().render(window, app);

    auto content = div()
                       .size(Length::pixels(width), Length::pixels(height))
                       .style([](StyleRefinement& s) { s.position = Position::Relative; })
                       .child(std::move(context))
                       .child(ElementBox::make(placed(0, 0, width).child(std::move(bar))))
                       .child(ElementBox::make(placed(16, 40, 0).child(std::move(strip).render(window, app))))
                       .child(ElementBox::make(placed(16, 80, 300).child(std::move(docs).render(window, app))))
                       .child(ElementBox::make(std::move(behind)))
                       .child(ElementBox::make(placed(0, height - 24, 0).child(std::move(lower))));
    return primitives::focus::FocusScope(*state.root).root().child(ElementBox::make(std::move(content))).render(window, app);
}

inline std::string path_of(menus::menu::Open const& open)
{
    std::string out;
    for (auto const& level : open.path)
        out += (out.empty() ? "" : " ") + (level.highlight ? std::to_string(*level.highlight) : std::string("-"));
    return out;
}

inline void report(State const& state, Window& window, App& app)
{
    if (!state.bar || !state.context || !state.lower)
        return;
    auto const& bar = app.read(*state.bar);
    testing::say(bar.is_open() ? fmt::format("bar {} {}", app.read(*state.titles).current, path_of(bar)) : std::string("bar closed"));
    auto const& lower = app.read(*state.lower);
    if (lower.is_open()) {
        auto const& b = lower.path.front().panel_bounds;
        testing::say(fmt::format("lower {} {} {} {} {}", path_of(lower), int(b.origin.x.value), int(b.origin.y.value), int(b.size.width.value), int(b.size.height.value)));
    } else {
        testing::say("lower closed");
    }
    auto const& context = app.read(*state.context);
    testing::say(context.is_open() ? "context " + path_of(context) : std::string("context closed"));
    std::string panels = "panels";
    for (auto const& level : context.path)
        panels += fmt::format(" {} {} {} {}", int(level.panel_bounds.origin.x.value), int(level.panel_bounds.origin.y.value), int(level.panel_bounds.size.width.value),
            int(level.panel_bounds.size.height.value));
    testing::say(panels);
    auto focused = window.focused_handle();
    std::string name = !focused                     ? "none"
        : focused->id() == state.root->id()         ? "root"
        : focused->id() == state.bar_focus->id()    ? "bar"
        : focused->id() == state.sheets_focus->id() ? "sheets"
                                                    : "other";
    testing::say("focus " + name);
    std::string titles = "titles";
    for (auto const& b : app.read(*state.titles).bounds)
        titles += fmt::format(" {}", int(b.origin.x.value + b.size.width.value / 2));
    testing::say(titles);
}

}
