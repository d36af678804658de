#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/platform/dispatcher.h"

namespace ulvo_ivra_component::motion::list {

// Where one row stands and where its current glide began.
struct Place {
    ivra::platform::Instant start;
    std::uint64_t moves = 0;
    float height = 0;
    float to = 0;
    float from = 0;
};

struct Places {
    std::unordered_map<std::string, Place> by_key;
    // Whether every row had its height when the places were last laid out. Targets laid out
    // before that are no places a row was seen at, so the first measured layout moves no row.
    bool measured = false;
};

using Row = std::pair<ivra::SharedString, ivra::ElementBox>;

// A vertical stack of keyed rows that glide from where they were drawn to their new places when
// rows come, go, move or change height. One row may be held: drawn lifted above the others.
class Flip {
public:
    explicit Flip(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Flip&& row(ivra::SharedString key, ivra::ElementBox element) &&
    {
        m_items.emplace_back(std::move(key), std::move(element));
        return std::move(*this);
    }
    Flip&& held(ivra::SharedString key, float top) &&
    {
        m_held = std::move(key);
        m_held_top = top;
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    std::vector<Row> m_items;
    ivra::ElementId m_id;
    std::optional<ivra::SharedString> m_held;
    float m_held_top = 0;
};

// The top a row is drawn at `now`: along its glide, eased in and out.
float drawn_top(Place const& place, ivra::platform::Instant now, ivra::platform::Duration length);

}
