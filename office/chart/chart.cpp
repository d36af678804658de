/*
 * Moves the three titles of a chart record into text inputs and back. `text_fields` makes one
 * input per title through `field`; `read_fields` puts their trimmed text over a copy of the
 * current record, so whatever has no field passes through unchanged.
 */
#include "office/chart/chart.h"

#include "framework/app/app.h"
#include "office/chart/white_space.h"
#include "ui/i18n/catalog.h"

namespace ulvo_office::chart {

using ulvo_ivra_component::forms::text::TextInput;

ivra::SharedString label(std::string_view key, ivra::App& app) { return ulvo_ui::i18n::t(app, key); }

ChartSettings default_settings() { return {}; }

namespace {

ivra::Entity<TextInput> field(std::string const& text, std::string_view placeholder_key, ivra::Window& window, ivra::App& app)
{
    auto placeholder = label(placeholder_key, app);
    auto input = app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
        TextInput made(window, cx);
        made.placeholder(placeholder);
        return made;
    });
    // The caret goes to the end of the text.
    app.update_entity(input, [&](TextInput& made, ivra::Context<TextInput>& cx) { made.set_value(text, cx); });
    return input;
}

// The trimmed view points into the text it was given, so it is copied within the same expression.
std::string trimmed(ivra::Entity<TextInput> const& input, ivra::App& app) { return std::string(trim_white_space(app.read(input).text())); }

}

TextFields text_fields(ChartSettings const& settings, ivra::Window& window, ivra::App& app)
{
    // One statement per field, because observers of new entities see them in the order they are
    // made here.
    auto heading = field(settings.heading, "office.chart.heading", window, app);
    auto x_title = field(settings.x_title, "office.chart.x", window, app);
    auto y_title = field(settings.y_title, "office.chart.y", window, app);
    return { std::move(heading), std::move(x_title), std::move(y_title) };
}

ChartSettings read_fields(TextFields const& fields, ChartSettings const& current, ivra::App& app)
{
    ChartSettings read = current;
    read.heading = trimmed(fields.heading, app);
    read.x_title = trimmed(fields.x_title, app);
    read.y_title = trimmed(fields.y_title, app);
    return read;
}

}
