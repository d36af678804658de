#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/forms/text/text_input.h"
#include "framework/app/subscription.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::number {

using ValueFn = std::shared_ptr<std::function<void(double, ivra::Window&, ivra::App&)> const>;

// The number a field's text holds: group commas dropped, U+2212 read as a minus, white space
// trimmed. Only a finite decimal number counts.
std::optional<double> parse_number(std::string_view text);

// The bounds moved onto the grid of `decimals` digits: a bound within rounding noise of a grid
// value is that value, any other moves inwards to the nearest one. None when no grid value lies
// between them.
struct GridBounds {
    double lo;
    double hi;
};
std::optional<GridBounds> grid_bounds(double min, double max, std::uint64_t decimals);

// `value` rounded to `decimals` digits, halves away from zero, then held within the bounds.
double settle(double value, std::uint64_t decimals, GridBounds bounds);

// The widest of the two bound texts, for the field's width, when both bounds are set: the upper
// bound's when they are equally long.
std::optional<std::string> sizing_text(double min, double max, std::uint64_t decimals);

// What a number input keeps between frames: its text input, the value and the last props.
struct Numeric {
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::number";

    explicit Numeric(ivra::Entity<text::TextInput> field)
        : input(std::move(field))
    {
    }

    std::optional<std::string> synced_text;
    ivra::Entity<text::TextInput> input;
    ValueFn on_change;
    ValueFn on_commit;
    double value = 0.0;
    double min = std::numeric_limits<double>::lowest();
    double max = std::numeric_limits<double>::max();
    double step = 1.0;
    std::uint64_t decimals = 0;
    bool allow_empty = false;
    bool pending_text = false;
    std::vector<ivra::Subscription> subscriptions;

    // A value settled and shown, with the callbacks to tell.
    struct Settled {
        double value;
        ValueFn on_change;
        ValueFn on_commit;
        void report(ivra::Window& window, ivra::App& app) const;
    };
    // Rounds, holds within the bounds, stores, writes into the field and logs; none when the
    // bounds hold no value.
    static std::optional<Settled> store(ivra::Entity<Numeric> const& numeric, ivra::App& app, double value);
    // The one way a settled value is stored and shown: `store`, then both callbacks.
    static void commit(ivra::Entity<Numeric> const& numeric, ivra::Window& window, ivra::App& app, double value);
    // The value steps start from: the field's text when it parses, else the stored value.
    static double current(ivra::Entity<Numeric> const& numeric, ivra::App& app);
};

// A field for one number between bounds with a fixed count of decimals, stepped by buttons, the
// Up and Down keys and by dragging its label or grip sideways.
class NumberInput {
public:
    NumberInput(ivra::ElementId id, double value)
        : m_id(std::move(id))
        , m_value(value)
    {
    }
    NumberInput&& accessible_label(ivra::SharedString text) &&
    {
        m_accessible_label = std::move(text);
        return std::move(*this);
    }
    NumberInput&& prefix_text(ivra::SharedString text) &&
    {
        m_prefix_text = std::move(text);
        return std::move(*this);
    }
    NumberInput&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    NumberInput&& placeholder(ivra::SharedString text) &&
    {
        m_placeholder = std::move(text);
        return std::move(*this);
    }
    // Stops the program when `min` > `max`; bounds with no grid value between them show the field
    // disabled.
    NumberInput&& range(double min, double max) &&;
    NumberInput&& step(double step) &&
    {
        m_step = step;
        return std::move(*this);
    }
    NumberInput&& decimals(std::uint16_t decimals) &&;
    NumberInput&& suffix_text(ivra::SharedString text) &&
    {
        m_suffix_text = std::move(text);
        return std::move(*this);
    }
    NumberInput&& on_change(ValueFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }
    NumberInput&& on_commit(ValueFn callback) &&
    {
        m_on_commit = std::move(callback);
        return std::move(*this);
    }
    NumberInput&& size(std::uint8_t size) &&
    {
        m_size = size;
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    void check_grid();

    ivra::ElementId m_id;
    ivra::SharedString m_accessible_label;
    std::optional<ivra::SharedString> m_prefix_text;
    std::optional<ivra::SharedString> m_label;
    std::optional<ivra::SharedString> m_placeholder;
    ivra::SharedString m_suffix_text;
    ValueFn m_on_change;
    ValueFn m_on_commit;
    double m_value;
    double m_min = std::numeric_limits<double>::lowest();
    double m_max = std::numeric_limits<double>::max();
    double m_step = 1.0;
    std::uint16_t m_decimals = 0;
    std::uint8_t m_size = 1;
    bool m_off_grid = false;
};

}
