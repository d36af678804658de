#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "components/forms/options.h"
#include "framework/element/element.h"

namespace ulvo_ivra_component::navigation::overflow {

using PickFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;

// The square drop-down at the end of a document tab strip: a focusable chevron button that opens
// the list of every tab and hands the picked tab's id on.
class TabOverflowMenu {
public:
    TabOverflowMenu(ivra::ElementId id, std::vector<forms::options::Choice> choices, std::optional<ivra::SharedString> active, PickFn pick)
        : m_id(std::move(id))
        , m_choices(std::move(choices))
        , m_active(std::move(active))
        , m_pick(std::move(pick))
    {
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<forms::options::Choice> m_choices;
    std::optional<ivra::SharedString> m_active;
    PickFn m_pick;
};

}
