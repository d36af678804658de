/*
 * Builds the id and label pairs the dialogs' pickers show, plus a few helpers that read the same
 * data, such as column labels and the number of values a condition takes. Labels come from the
 * catalog where the program knows the word, and from the document or the engine where it does not.
 * An id is what the picker gives back, so for index lists the order of the source table is part of
 * the contract: moving an entry changes what an id selects.
 */
#include "table/options/options.h"

#include <fmt/format.h>

#include "base/text/import.h"
#include "base/utf8.h"
#include "lok/sheet/naming.h"
#include "office/chart/chart.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::options {

namespace {

using ulvo_ui::i18n::t;

ivra::SharedString shared(std::string text) { return ivra::SharedString(std::move(text)); }

ivra::SharedString index_id(std::size_t index) { return shared(fmt::format("{}", index)); }

Items keyed_by_index(std::initializer_list<char const*> keys, ivra::App& app)
{
    // The list's size before each insertion is the new item's id, so ids run from "0" without
    // gaps.
    Items items;
    for (auto const* key : keys)
        items.emplace_back(index_id(items.size()), t(app, key));
    return items;
}

// The engine's style names the catalog translates; any other name is shown as it is.
std::string translated_or_own(std::span<ListedChoice const> table, std::string_view word, ivra::App& app)
{
    // The match is exact, case included: "Good" finds its label, while a style the user named is
    // returned untranslated.
    for (auto [known, key] : table)
        if (known == word)
            return t(app, key).to_string();
    return std::string(word);
}

// A preset's position is its id in preset_items and its index in presets, so both must read the
// same table.
Preset const BAR_PRESETS[] {
    { "table.rules.bar_blue", { "#638EC6" } },
    { "table.rules.bar_green", { "#63C384" } },
    { "table.rules.bar_red", { "#FF555A" } },
    { "table.rules.bar_orange", { "#FFB628" } },
};

// The number of colours varies, two or three, so users of a preset must go by the length of its
// list.
Preset const SCALE_PRESETS[] {
    { "table.rules.scale_rgy", { "#F8696B", "#FFEB84", "#63BE7B" } },
    { "table.rules.scale_gyr", { "#63BE7B", "#FFEB84", "#F8696B" } },
    { "table.rules.scale_wr", { "#FFFFFF", "#F8696B" } },
    { "table.rules.scale_wg", { "#FFFFFF", "#63BE7B" } },
};

}

Items encoding_items()
{
    Items items;
    // The bound is the last encoding itself, hence the inclusive comparison. The index is cast
    // straight to the enum, which needs its values to run from 0 without gaps.
    for (std::uint8_t i = 0; i <= base::text::LAST_TEXT_ENCODING; ++i)
        items.emplace_back(index_id(i), shared(std::string(base::text::encoding_label(static_cast<base::text::TextEncoding>(i)))));
    return items;
}

ivra::SharedString separator_label(char32_t separator, ivra::App& app)
{
    switch (separator) {
    case U'\t': return t(app, "table.import.tab");
    case U',': return t(app, "table.import.comma");
    case U';': return t(app, "table.import.semicolon");
    case U'|': return t(app, "table.import.pipe");
    // Takes the space and any character not listed above, so a new separator needs its own case or
    // it will be labelled as a space.
    default: return t(app, "table.import.space");
    }
}

Items separator_items(ivra::App& app)
{
    Items items;
    // The order shown in the picker. The id is the character in UTF-8, so the tab's id is a real
    // tab and not a word for it.
    for (char32_t separator : { U',', U';', U'\t', U'|', U' ' }) {
        std::string id;
        base::append_utf8(id, separator);
        items.emplace_back(shared(std::move(id)), separator_label(separator, app));
    }
    return items;
}

Items quote_items(ivra::App& app)
{
    Items items;
    items.emplace_back(ivra::SharedString::from_static("\""), ivra::SharedString::from_static("\""));
    items.emplace_back(ivra::SharedString::from_static("'"), ivra::SharedString::from_static("'"));
    // The empty id means that no quote is used; it is a valid choice, not a missing one.
    items.emplace_back(ivra::SharedString::from_static(""), t(app, "table.import.no_quote"));
    return items;
}

Items column_kind_items(ivra::App& app)
{
    using base::text::ColumnKind;
    // The ids are list positions, and the asserts tie them to the kinds' numbers:
    // "table.import.ymd" is at position 4, as DateYmd is 4. Renumbering the enum stops the build
    // instead of silently choosing another kind.
    static_assert(std::uint8_t(ColumnKind::Text) == 1 && std::uint8_t(ColumnKind::DateMdy) == 2 && std::uint8_t(ColumnKind::DateDmy) == 3
        && std::uint8_t(ColumnKind::DateYmd) == 4 && std::uint8_t(ColumnKind::Skip) == 5);
    return keyed_by_index({ "table.import.standard", "table.import.text", "table.import.mdy", "table.import.dmy", "table.import.ymd", "table.import.skip" }, app);
}

Items filter_value_items(ulvo_lok::sheet::data::FilterValues const& values, ivra::App& app)
{
    Items items;
    // The id stays the exact text even when it is empty; only the label is replaced, so that the
    // row is not blank.
    for (auto const& value : values.values)
        items.emplace_back(shared(value.text), value.text.empty() ? t(app, "table.filter.empty") : shared(value.text));
    return items;
}

std::vector<std::string> shown_filter_values(ulvo_lok::sheet::data::FilterValues const& values)
{
    std::vector<std::string> shown;
    for (auto const& value : values.values)
        if (value.selected)
            shown.push_back(value.text);
    return shown;
}

std::string column_label(ulvo_office::DataArea const& area, std::uint32_t column, bool use_header)
{
    auto const& reading = area.reading;
    // The size check matters because `top` may hold fewer texts than the area has columns. A
    // column past its end falls back to its letters, as one with an empty header does.
    if (use_header && reading.header && column < reading.top.size() && !reading.top[column].empty())
        return reading.top[column];
    // `column` counts from the area's left edge, while column_name needs the sheet's own number:
    // in an area starting at 2, position 1 asks for column 3. Without an area the count starts at
    // 0.
    std::uint32_t first = reading.area ? (*reading.area)[0] : 0;
    return ulvo_lok::sheet::column_name(first + column);
}

Items column_items(ulvo_office::DataArea const& area, bool use_header)
{
    Items items;
    if (!area.reading.area)
        return items;
    // Elements 0 and 2 of the area are its first and last column. An area from 2 to 4 gives the
    // ids "0", "1" and "2". The 64-bit counter lets the inclusive loop end even if the last column
    // were the greatest 32-bit number.
    std::uint64_t first = (*area.reading.area)[0], last = (*area.reading.area)[2];
    for (std::uint64_t column = first; column <= last; ++column)
        items.emplace_back(index_id(column - first), shared(column_label(area, std::uint32_t(column - first), use_header)));
    return items;
}

std::span<Preset const> presets(RuleKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is left out. The spans
    // point at static tables and stay valid.
    switch (kind) {
    case RuleKind::Databar: return BAR_PRESETS;
    case RuleKind::Scale: return SCALE_PRESETS;
    case RuleKind::Cell: break;
    }
    return {};
}

Items preset_items(RuleKind kind, ivra::App& app)
{
    Items items;
    for (auto const& preset : presets(kind))
        items.emplace_back(index_id(items.size()), t(app, preset.key));
    return items;
}

ivra::SharedString conditional_label(ulvo_lok::sheet::data::ConditionalFormat const& format, ivra::App& app)
{
    auto kind = translated_or_own(RULE_KINDS, format.kind, app);
    // Compares the engine's word and not its translation, which changes with the language. Rules
    // other than "cell" are described by range and kind alone.
    if (format.kind != "cell")
        return t(app, "table.rules.entry", { { "range", format.range }, { "kind", kind } });
    // A cell rule without a style or a first value still gets a label, with empty text in that
    // place.
    auto style = translated_or_own(CELL_STYLES, format.style.value_or(""), app);
    return t(app, "table.rules.entry_cell", { { "range", format.range }, { "style", style }, { "value", format.value1.value_or("") } });
}

Items conditional_items(std::span<ulvo_lok::sheet::data::ConditionalFormat const> formats, ivra::App& app)
{
    Items items;
    for (auto const& format : formats)
        items.emplace_back(index_id(items.size()), conditional_label(format, app));
    return items;
}

// Words are matched exactly, and one not named here counts as taking one value, as "contains" and
// "top10" do. A new condition that takes none or two must be added here as well as to CONDITIONS.
std::size_t condition_values(std::string_view condition)
{
    if (condition == "between" || condition == "notbetween")
        return 2;
    for (auto none : { "duplicate", "unique", "aboveaverage", "belowaverage", "error" })
        if (condition == none)
            return 0;
    return 1;
}

Items listed_items(std::span<ListedChoice const> choices, ivra::App& app)
{
    Items items;
    // The word is copied into the id and is the same in every language; the label alone is
    // translated.
    for (auto const& choice : choices)
        items.emplace_back(shared(std::string(choice.word)), t(app, choice.key));
    return items;
}

Items chart_kind_items(std::string_view current, ivra::App& app)
{
    Items items;
    // Stays false when no offered kind equals `current`, which is what adds the extra row at the
    // end.
    bool offered = false;
    for (auto kind : ulvo_office::chart::OFFERED_KINDS) {
        offered = offered || kind == current;
        items.emplace_back(shared(std::string(kind)), ulvo_office::chart::label(fmt::format("office.chart.{}", kind), app));
    }
    // The extra row's id is the fixed OTHER_KIND and not `current`, so the chart's real kind
    // cannot be read back from the picker.
    if (!offered)
        items.emplace_back(shared(std::string(ulvo_office::chart::OTHER_KIND)), ulvo_office::chart::label("office.chart.other", app));
    return items;
}

Items name_items(std::span<std::string const> labels)
{
    Items items;
    // Positions as ids keep two entries with the same label apart.
    for (auto const& label : labels)
        items.emplace_back(index_id(items.size()), shared(label));
    return items;
}

Items scope_items(std::span<std::string const> sheets, ivra::App& app)
{
    Items items;
    // The workbook's id is the empty string, so a scope read back as empty means the whole
    // workbook; any other id is a sheet's name exactly as given.
    items.emplace_back(ivra::SharedString::from_static(""), t(app, "table.names.workbook"));
    for (auto const& sheet : sheets)
        items.emplace_back(shared(sheet), shared(sheet));
    return items;
}

}
