#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "components/motion/list.h"
#include "framework/core/entity_id.h"

namespace ulvo_ivra_component::motion::reorder {

// The lifted row while it is dragged: the slot it would take, its top and where it was grabbed.
struct Hold {
    ivra::SharedString key;
    std::size_t target = 0;
    float top = 0;
    float grab = 0;
};

struct HoldState {
    std::optional<Hold> hold;
};

struct Heights {
    std::unordered_map<std::string, float> by_key;
};

// What a dragged row carries: its key and the identity of its list's hold.
struct RowDrag {
    ivra::SharedString key;
    ivra::EntityId hold;
};

using OnReorder = std::shared_ptr<std::function<void(std::size_t from, std::size_t to, ivra::Window&, ivra::App&)> const>;

// A list whose rows the user reorders by dragging: the lifted row follows the pointer, the others
// glide aside, and a drop tells the owner, who reorders its items.
class Reorder {
public:
    explicit Reorder(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Reorder&& row(ivra::SharedString key, ivra::ElementBox element) &&
    {
        m_items.emplace_back(std::move(key), std::move(element));
        return std::move(*this);
    }
    Reorder&& on_reorder(OnReorder callback) &&
    {
        m_on_reorder = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    std::vector<list::Row> m_items;
    ivra::ElementId m_id;
    OnReorder m_on_reorder;
};

}
