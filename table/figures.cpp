#include "table/figures.h"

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

std::string label_one(std::string figure, ivra::App& app)
{
    auto separator = figure.find(": ");
    if (separator != std::string::npos) {
        std::string_view label(figure.data(), separator);
        for (auto const& [engine, key] : LABELS) {
            if (engine != label)
                continue;
            // The value is shown as the engine formatted it: a number in the user's own format
            // would only be parsed to be written again.
            auto value = base::trim_white_space(std::string_view(figure).substr(separator + 2));
            return ulvo_ui::i18n::t(app, key, { { "value", value } }).to_string();
        }
    }
    LOG_WARN(TARGET, "table: the kernel status {} has no label", figure);
    return figure;
}

}

std::vector<std::string> label_figures(std::vector<std::string> figures, ivra::App& app)
{
    std::vector<std::string> shown;
    shown.reserve(figures.size());
    for (auto& figure : figures)
        shown.push_back(label_one(std::move(figure), app));
    return shown;
}

std::string status_text(std::string_view state, ivra::App& app)
{
    std::vector<std::string> figures;
    for (std::size_t start = 0;;) {
        auto end = state.find("; ", start);
        figures.emplace_back(state.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    std::string text;
    for (auto const& shown : label_figures(std::move(figures), app)) {
        if (!text.empty())
            text += "  ";
        text += shown;
    }
    return text;
}

}
