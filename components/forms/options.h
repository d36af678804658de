#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/primitives/icon_kind.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::options {

// One choice of a list: what callbacks report (`key`) and what the row shows.
struct Choice {
    static constexpr std::uint16_t NO_ICON = 307;

    ivra::SharedString key;
    ivra::SharedString label;
    std::optional<ivra::SharedString> avatar;
    std::optional<ivra::SharedString> detail;
    // Pixels of empty room before the icon.
    std::uint64_t indent = 0;
    std::uint16_t icon = NO_ICON;
    bool disabled = false;

    Choice(ivra::SharedString key, ivra::SharedString label)
        : key(std::move(key))
        , label(std::move(label))
    {
    }
};

// Choices made of (key, label) pairs in order, each sharing the pair's strings.
std::vector<Choice> choices(std::vector<std::pair<ivra::SharedString, ivra::SharedString>> const& pairs);

enum class CheckMode : std::uint8_t { Unchecked = 0,
    Checked = 1,
    NoCheck = 2 };

using Choices = std::shared_ptr<std::vector<Choice> const>;
using PickFn = std::shared_ptr<std::function<void(std::size_t, ivra::Window&, ivra::App&)> const>;
using WindowFn = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

// The row of one choice.
ivra::elements::div::Div choice_row(ivra::ElementId id, Choice const& choice, bool highlighted, CheckMode check, ivra::App& app);

// How a list turns its choices into rows: highlight, checked keys and what a press on a row picks.
struct ChoiceRows {
    Choices options;
    std::optional<std::size_t> highlight;
    std::optional<std::vector<ivra::SharedString>> checked;
    PickFn pick;

    ivra::elements::div::Div row(std::size_t index, ivra::App& app) const;
};

// The look of every floating panel: rounded, raised and bordered on the overlay colour.
ivra::elements::div::Div panel_surface(ivra::ElementId id, ivra::App& app);

// Where a panel of estimated height `estimate` opens against its anchor: above only when the room
// below is short of it and also smaller than the room above.
bool opens_above(ivra::Bounds<ivra::Pixels> anchor, float estimate, float viewport_height);

// Places `panel` under or over `anchor` (window pixels) on a raised layer of its own, fading and
// sliding it in. The caller adds the result as a child of the anchor's element.
ivra::ElementBox popup(ivra::ElementId layer_id, ivra::Bounds<ivra::Pixels> anchor, float estimate, ivra::ElementBox panel, ivra::Window& window,
    ivra::App& app);

// The list's height guess for placement: its rows at the density's row height, one row of room
// more, at most the panel's cap.
float estimated_list_height(std::size_t choices, std::uint8_t density, float rem);

// The open list of a select or an overflow menu.
struct ChoiceList {
    ivra::ElementId id;
    ivra::Bounds<ivra::Pixels> anchor;
    ChoiceRows rows;
    WindowFn close;
    std::optional<ivra::elements::div::ScrollHandle> scroll;
    // Runs when the panel paints, after the scroll handle was asked to bring the highlight into view.
    WindowFn scrolled_into_view;

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    // The rows a long list shows at its scroll offset, between spacers of the others' height.
    ivra::elements::div::Div rows_in_view(ivra::elements::div::Div panel, ivra::Window& window, ivra::App& app) &&;
};

}
