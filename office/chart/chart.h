#pragma once

#include <array>
#include <string>
#include <string_view>

#include "components/forms/text/text_input.h"
#include "framework/app/entity.h"

namespace ivra {
class App;
class Window;
}

// The chart dialog's record: what kind of chart, its three titles and its legend, and the text
// fields that edit the titles.
namespace ulvo_office::chart {

struct ChartSettings {
    std::string kind { "column" };
    std::string heading {};
    std::string x_title {};
    std::string y_title {};
    bool legend { true };

    bool operator==(ChartSettings const&) const = default;
};

// The kinds the dialog offers, in its order; a chart of any other kind is "other".
inline constexpr std::array<std::string_view, 5> OFFERED_KINDS { "column", "bar", "line", "scatter", "pie" };
inline constexpr std::string_view OTHER_KIND = "other";

// The dialog's text of `key` ("office.chart.kind", "office.chart." and a kind word, ...).
ivra::SharedString label(std::string_view key, ivra::App& app);

// A new chart: a column chart with a legend and no titles.
ChartSettings default_settings();

struct TextFields {
    ivra::Entity<ulvo_ivra_component::forms::text::TextInput> heading;
    ivra::Entity<ulvo_ivra_component::forms::text::TextInput> x_title;
    ivra::Entity<ulvo_ivra_component::forms::text::TextInput> y_title;
};

// New fields in `window` showing the record's titles, each with its label as placeholder; made
// heading first. Runs inside an update of the app.
TextFields text_fields(ChartSettings const& settings, ivra::Window& window, ivra::App& app);

// The record with the fields' titles, trimmed of white space; the kind and the legend are the
// dialog's own controls' and stay as `current` has them. A field being updated stops the program.
ChartSettings read_fields(TextFields const& fields, ChartSettings const& current, ivra::App& app);

}
