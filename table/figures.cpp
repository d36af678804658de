#include "table/figures.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/log.h"
#include "base/tokens.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::figures {

namespace {

constexpr char const* TARGET = "ulvo_table::figures";

// The engine writes its labels in English whatever the user's language; matched whole and in
// their case, since the engine's words are fixed.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> LABELS { {
    { "Sum", "table.figure.sum" },
    { "Selection count", "table.figure.selected" },
    { "Count", "table.figure.count" },
    { "CountA", "table.figure.counta" },
    { "Average", "table.figure.average" },
    { "Max", "table.figure.max" },
    { "Min", "table.figure.min" },
} };

// What the engine puts into the status for the formula at the cursor, whole, and the catalog's key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> ERRORS { {
    { "Error: Division by zero", "table.error.div_zero" },
    { "Error: No value", "table.error.no_value" },
    { "Error: Not a valid reference", "table.error.no_ref" },
    { "Error: Invalid name", "table.error.no_name" },
    { "Error: Invalid numeric value", "table.error.number" },
    { "Error: Value not available", "table.error.not_available" },
    { "Error: Add-in not found", "table.error.no_addin" },
    { "Error: Macro not found", "table.error.no_macro" },
    { "Internal syntactical error", "table.error.syntax" },
    { "Error: No code or intersection", "table.error.no_code" },
    { "Error: Invalid argument", "table.error.argument" },
    { "Error in parameter list", "table.error.parameters" },
    { "Error: Invalid character", "table.error.character" },
    { "Error: in bracketing", "table.error.brackets" },
    { "Error: Operator missing", "table.error.operator" },
    { "Error: Variable missing", "table.error.variable" },
    { "Error: Formula overflow", "table.error.formula_overflow" },
    { "Error: String overflow", "table.error.string_overflow" },
    { "Error: Internal overflow", "table.error.internal_overflow" },
    { "Error: Array or matrix size", "table.error.array_size" },
    { "Error: Circular reference", "table.error.circular" },
    { "Error: Calculation does not converge", "table.error.converge" },
    { "Nested arrays are not supported.", "table.error.nested_array" },
    { "Unsupported inline array content.", "table.error.array_content" },
    { "External content disabled.", "table.error.external" },
} };

// Whether `rest` starts with a figure's label: ASCII letters and spaces up to the first ": ".
bool starts_with_label(std::string_view rest)
{
    auto colon = rest.find(": ");
    if (colon == std::string_view::npos || colon == 0)
        return false;
    return std::ranges::all_of(rest.substr(0, colon), [](char c) { return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Appends `figure` as the user reads it: a label the engine wrote in the catalog's words.
void append_figure(std::string& out, std::string_view figure, ivra::App& app)
{
    auto separator = figure.find(": ");
    if (separator != std::string_view::npos) {
        auto label = figure.substr(0, separator);
        for (auto const& [engine, key] : LABELS) {
            if (engine != label)
                continue;
            // The value is shown as the engine formatted it: a number in the user's own format
            // would only be parsed to be written again.
            auto value = base::trim_white_space(figure.substr(separator + 2));
            out += ulvo_ui::i18n::t(app, key, { { "value", value } }).view();
            return;
        }
    }
    LOG_WARN(TARGET, "table: the kernel status {} has no label", figure);
    out += figure;
}

}

std::vector<std::string> label_figures(std::vector<std::string> figures, ivra::App& app)
{
    std::vector<std::string> shown;
    shown.reserve(figures.size());
    for (auto const& figure : figures) {
        std::string one;
        append_figure(one, figure, app);
        shown.push_back(std::move(one));
    }
    return shown;
}

std::string formula_error_text(std::string_view state, ivra::App& app)
{
    for (auto const& [engine, key] : ERRORS) {
        if (engine == state)
            return ulvo_ui::i18n::t(app, key).to_string();
    }
    // Each figure goes straight into the text: the status is read at every frame that draws it.
    std::string text;
    std::size_t start = 0;
    auto append = [&](std::string_view figure) {
        if (start != 0)
            text += "  ";
        append_figure(text, figure, app);
    };
    for (auto at = state.find("; "); at != std::string_view::npos; at = state.find("; ", at + 2)) {
        if (!starts_with_label(state.substr(at + 2)))
            continue;
        append(state.substr(start, at - start));
        start = at + 2;
    }
    append(state.substr(start));
    return text;
}

}
