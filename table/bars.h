#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/forms/text/text_input.h"
#include "framework/app/subscription.h"
#include "framework/element/element.h"

// The name box and the formula bar above the grid: the cursor cell's address and content, and
// what the user types to go somewhere or to fill the cell.
namespace ulvo_table::bars {

using ulvo_ivra_component::forms::text::TextInput;
using ulvo_ivra_component::forms::text::TextInputEvent;

enum class Bar : std::uint8_t {
    NameBox = 0,
    Formula = 1,
};
// `editing` while the user types in neither.
inline constexpr std::uint8_t NOT_EDITING = 2;

// The cursor cell of one tab, as its view reports it.
struct Shown {
    std::string address;
    std::uint64_t tab = 0;
    std::string content;
    friend bool operator==(Shown const&, Shown const&) = default;
};

// What the bars' events ask of the window that holds them.
struct Host {
    // The active tab's cursor cell; none without an active tab.
    std::function<std::optional<Shown>()> cursor;
    // Runs an engine command on the active tab.
    std::function<void(std::string_view command, std::vector<std::string> arguments)> send;
    // Gives the keyboard back to the active tab's grid.
    std::function<void()> focus_grid;
};

// Where the window hears its fields: the field, what happened, in the app's update.
using Events = std::function<void(Bar, TextInputEvent, ivra::App&)>;

struct BarState {
    // What the two fields were last filled with, and for which tab.
    std::optional<Shown> shown;
    ivra::Entity<TextInput> name_box;
    ivra::Entity<TextInput> formula;
    std::uint8_t editing = NOT_EDITING;
    std::vector<ivra::Subscription> subscriptions;

    // Both fields, empty, with their events going to `events`.
    static BarState make(ivra::Window& window, ivra::App& app, Events events);

    // Puts the cursor cell into the fields; the one the user types in keeps what was typed.
    void sync(Shown const& cursor, ivra::App& app);
    // The window's answer to a field's event: typing stays in the field until Return, which sends
    // it; leaving a field gives it back the cursor cell's text.
    void on_event(Bar bar, TextInputEvent event, Host const& host, ivra::App& app);
    // Ends editing: the fields show the cursor cell again.
    void stop_editing(Host const& host, ivra::App& app);

    // The row of both fields; Escape in it runs `escape`, which gives the grid the keyboard.
    ivra::ElementBox render(std::function<void(ivra::Window&, ivra::App&)> escape, ivra::Window& window, ivra::App& app) const;
};

}
