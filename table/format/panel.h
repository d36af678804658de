#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "components/feedback/toast.h"
#include "components/forms/text/text_input.h"
#include "framework/app/entity.h"
#include "framework/app/subscription.h"
#include "framework/element/element.h"
#include "lok/client/lok_client.h"
#include "lok/sheet/data.h"

namespace ivra {
class Window;
struct Menu;
}

namespace ulvo_lok::view {
class LokView;
}

// The format side panel: the cursor cell's number format, alignment, wrapping, borders and fill,
// each shown as the engine reports it for the view the panel follows, each changed by one command.
namespace ulvo_table::format {

using ulvo_ivra_component::forms::text::TextInput;
using ulvo_ivra_component::forms::text::TextInputEvent;
using ulvo_lok::sheet::data::NumberFormat;

struct Panel;

// The panel's two questions to the engine. Each runs off the main thread and answers inside an
// update of the panel, if it still exists.
struct PanelEngine {
    using FormatDone = std::function<void(Panel&, base::Result<NumberFormat>, ivra::Context<Panel>&)>;
    using CheckDone = std::function<void(Panel&, base::Result<bool>, ivra::Context<Panel>&)>;
    virtual ~PanelEngine() = default;
    // The cursor cell's number format.
    virtual void read_number_format(ulvo_lok::client::LokDoc const& doc, FormatDone done, ivra::Context<Panel>& cx) = 0;
    // Whether the engine takes `code` as a number format.
    virtual void check_code(ulvo_lok::client::LokDoc const& doc, std::string const& code, CheckDone done, ivra::Context<Panel>& cx) = 0;
};

// The questions asked of the worker, under the worker lock.
std::shared_ptr<PanelEngine> worker_engine(ulvo_lok::client::SharedClient worker);

// What the panel needs of the window it sits in; the window's own calls hold it weakly.
struct PanelHost {
    // The shown tab's id; none without one.
    std::function<std::optional<std::uint64_t>(ivra::App&)> shown_tab;
    // Runs a command through the window's command path: on the given tab, else on the shown one.
    std::function<void(std::optional<std::uint64_t> tab, std::string_view id, std::vector<std::string> arguments, ivra::App&)> run;
    // A notice on the window.
    std::function<void(ivra_shared_string::SharedString text, ulvo_ivra_component::feedback::Tone tone, ivra::App&)> notice;
};

// The cell a number-format read was made for: its address, the sheet, the view's edits served and
// the document's revision as its last snapshot reported it. The revision the lane hands back with a
// served key is left out: the worker counts a cursor key as a possible change, and a read made on
// it would ask the cell the cursor is leaving once more before the snapshot that moves it.
using CellKey = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>;

// What the panel shows of the followed view's command states: the alignment and wrap toggles in
// the order they are drawn, and the fill's state.
struct ShownStates {
    std::array<bool, 8> pressed {};
    std::optional<std::string> fill;

    bool operator==(ShownStates const&) const = default;
};
ShownStates shown_states(ulvo_lok::view::LokView const& view);

struct Panel {
    struct Followed {
        ivra::WeakEntity<ulvo_lok::view::LokView> view;
        ulvo_lok::client::LokDoc doc;
        ivra::Subscription observed;
        // The view tells of its input served by an event, not a notification.
        ivra::Subscription served;
    };

    PanelHost host;
    std::shared_ptr<PanelEngine> engine;
    ivra::Entity<TextInput> code_input;
    ivra::Subscription input_events;
    std::optional<Followed> followed {};
    std::optional<CellKey> key {};
    std::optional<NumberFormat> number_format {};
    // The followed view's states as last drawn: the panel is drawn again only when they, the
    // number format or the code field change, not at every notification of the view.
    ShownStates states {};
    bool editing = false;
    bool in_flight = false;
    // The failure last logged: a cell that cannot be read at every move is logged once.
    std::optional<std::string> failure_logged {};

    // The panel with its code field; nothing followed yet.
    static ivra::Entity<Panel> make(PanelHost host, std::shared_ptr<PanelEngine> engine, ivra::Window& window, ivra::App& app);

    // The window's shown tab changed, or has none: the panel follows that tab's view and reads its
    // cursor cell's format afresh, even when the address is the one read before.
    void follow_view(std::optional<ivra::Entity<ulvo_lok::view::LokView>> view, ulvo_lok::client::LokDoc doc, ivra::Context<Panel>& cx);
    // Reads the cursor cell's number format when the cell, its sheet or the document changed since
    // the last read, no read is out and the view has no input still to send.
    void refresh_number_format(ivra::Context<Panel>& cx);
    void on_number_format(ivra::EntityId view, base::Result<NumberFormat> read, ivra::Context<Panel>& cx);
    // Takes the followed view's states, notifying only when one the panel shows changed.
    void follow_states(ivra::Context<Panel>& cx);
    // The code field: Enter applies the trimmed text, leaving the field puts the cell's code back.
    void on_input(TextInputEvent event, ivra::Context<Panel>& cx);
    // A typed code is checked by the engine first; only a valid one is applied, to the tab it was
    // typed for.
    void apply_format_code(std::string code, ivra::Context<Panel>& cx);
    void on_format_check(std::uint64_t tab, std::string code, base::Result<bool> valid, ivra::Context<Panel>& cx);
    // The followed view's last state of a ".uno:" command.
    std::optional<std::string> command_state(std::string_view command, ivra::App& app) const;

    ivra::ElementBox render(ivra::Window& window, ivra::Context<Panel>& cx);
};

// The value the kind select shows for a number format's type, and whether it is one of the five
// kinds the select offers (otherwise it shows Custom).
struct KindShown {
    std::string value;
    bool custom;
};
KindShown kind_shown(std::optional<NumberFormat> const& format);
// The command a kind choice runs; none for Custom or anything else.
std::optional<std::string_view> kind_command(std::string_view kind);
// The argument a toggle's click sends: "cells.wrap" the state it asks for, every other none.
std::vector<std::string> toggle_arguments(std::string_view command, bool pressed_now);

// The window's Format menu.
ivra::Menu format_menu(ivra::App& app);

}
