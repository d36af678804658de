#include "lok/sheet/data.h"

#include <fmt/format.h>

#include "lok/sheet/json_access.h"
#include "lok/sheet/naming.h"

namespace ulvo_lok::sheet::data {

namespace {

base::Error other(std::string message)
{
    return base::Error::other(std::move(message));
}

// A member that must be a list, or "no {key} in {reply}".
base::Result<Json const*> list_member(Json const& reply, std::string_view key)
{
    auto const* list = find_member(reply, key);
    if (!list || !list->is_array())
        return other(fmt::format("no {} in {}", key, compact(reply)));
    return list;
}

// A list of texts whose bad entry is named by itself: "a bad {what}: {entry}".
base::Result<std::vector<std::string>> text_list(std::string_view reply_text, std::string_view label, std::string_view key, std::string_view what)
{
    auto reply = TRY(json_object_member(reply_text, label));
    auto const* list = TRY(list_member(reply, key));
    std::vector<std::string> texts;
    texts.reserve(list->size());
    for (auto const& entry : *list) {
        if (!entry.is_string())
            return other(fmt::format("a bad {}: {}", what, compact(entry)));
        texts.push_back(entry.get<std::string>());
    }
    return texts;
}

}

base::Result<ValidationRule> parse_validation(std::string_view reply_text)
{
    auto reply = TRY(json_object_member(reply_text, "validation"));
    ValidationRule rule;
    rule.type = TRY(json_string(reply, "type"));
    // A cell without a rule answers with its type alone.
    if (!find_member(reply, "operator"))
        return rule;
    rule.operator_ = TRY(json_string(reply, "operator"));
    rule.value1 = TRY(json_string(reply, "value1"));
    rule.value2 = TRY(json_string(reply, "value2"));
    rule.dropdown = TRY(json_bool(reply, "dropdown"));
    rule.ignore_blank = TRY(json_bool(reply, "ignoreBlank"));
    rule.show_input = TRY(json_bool(reply, "showInput"));
    rule.input_title = TRY(json_string(reply, "inputTitle"));
    rule.input_message = TRY(json_string(reply, "inputMessage"));
    rule.show_error = TRY(json_bool(reply, "showError"));
    rule.error_title = TRY(json_string(reply, "errorTitle"));
    rule.error_message = TRY(json_string(reply, "errorMessage"));
    rule.error_style = TRY(json_string(reply, "errorStyle"));
    if (find_member(reply, "list"))
        rule.list = TRY(json_string_list(reply, "list"));
    return rule;
}

std::string validation_json(ValidationRule const& rule)
{
    Json object = Json::object();
    object["type"] = rule.type;
    object["operator"] = rule.operator_;
    object["value1"] = rule.value1;
    object["value2"] = rule.value2;
    object["list"] = rule.list;
    object["dropdown"] = rule.dropdown;
    object["ignoreBlank"] = rule.ignore_blank;
    object["showInput"] = rule.show_input;
    object["inputTitle"] = rule.input_title;
    object["inputMessage"] = rule.input_message;
    object["showError"] = rule.show_error;
    object["errorTitle"] = rule.error_title;
    object["errorMessage"] = rule.error_message;
    object["errorStyle"] = rule.error_style;
    return compact(object);
}

std::string list_formula(std::vector<std::string> const& entries)
{
    std::string formula;
    for (auto const& entry : entries) {
        if (!formula.empty())
            formula += ';';
        formula += '"';
        for (auto c : entry) {
            formula += c;
            if (c == '"')
                formula += '"';
        }
        formula += '"';
    }
    return formula;
}

std::optional<std::vector<std::string>> parse_list_formula(std::string_view formula)
{
    std::vector<std::string> entries;
    std::size_t at = 0;
    while (at < formula.size()) {
        if (formula[at] != '"')
            return std::nullopt;
        std::string entry;
        ++at;
        for (;;) {
            if (at >= formula.size())
                return std::nullopt;
            if (formula[at] == '"') {
                if (at + 1 < formula.size() && formula[at + 1] == '"') {
                    entry += '"';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            entry += formula[at++];
        }
        entries.push_back(std::move(entry));
        if (at < formula.size() && formula[at] != ';')
            return std::nullopt;
        ++at;
    }
    return entries;
}

std::string conditional_change_json(ConditionalChange const& change)
{
    Json object = Json::object();
    if (auto const* cell = std::get_if<CellCondition>(&change)) {
        object["kind"] = "cell";
        object["operator"] = cell->operator_;
        object["style"] = cell->style;
        object["value1"] = cell->value1;
        object["value2"] = cell->value2;
    } else if (auto const* scale = std::get_if<ColorScale>(&change)) {
        object["kind"] = "scale";
        object["colors"] = scale->colors;
    } else if (auto const* bar = std::get_if<DataBar>(&change)) {
        object["kind"] = "databar";
        object["color"] = bar->color;
    } else {
        object["remove"] = std::get<FormatRemoval>(change).key;
    }
    return compact(object);
}

base::Result<ConditionalChange> parse_conditional_change(std::string_view argument)
{
    auto change = TRY(json_object_member(argument, "conditional format"));
    if (auto const* remove = find_member(change, "remove")) {
        auto key = as_u64(*remove);
        if (!key)
            return other(fmt::format("a bad format key in {}", compact(change)));
        return FormatRemoval { *key };
    }
    auto kind = TRY(json_string(change, "kind"));
    if (kind == "cell") {
        return CellCondition { TRY(json_string(change, "operator")), TRY(json_string(change, "style")), TRY(json_string(change, "value1")),
            TRY(json_string(change, "value2")) };
    }
    if (kind == "scale")
        return ColorScale { TRY(json_string_list(change, "colors")) };
    if (kind == "databar")
        return DataBar { TRY(json_string(change, "color")) };
    return other(fmt::format("no conditional format of the kind {}", kind));
}

base::Result<std::vector<std::string>> parse_choices(std::string_view reply)
{
    return text_list(reply, "choices", "values", "choice");
}

base::Result<FilterValues> parse_filter_values(std::string_view reply_text)
{
    auto reply = TRY(json_object_member(reply_text, "filter values"));
    auto const* list = TRY(list_member(reply, "values"));
    FilterValues result;
    result.values.reserve(list->size());
    for (auto const& entry : *list) {
        auto text = TRY(json_string(entry, "text"));
        auto hidden = TRY(json_bool(entry, "hidden"));
        auto selected = TRY(json_bool(entry, "selected"));
        result.values.push_back({ std::move(text), hidden, selected });
    }
    result.filtered = TRY(json_bool(reply, "filtered"));
    return result;
}

base::Result<NumberFormat> parse_number_format(std::string_view reply_text)
{
    auto reply = TRY(json_object_member(reply_text, "number format"));
    auto code = TRY(json_string(reply, "code"));
    auto type = TRY(json_string(reply, "type"));
    return NumberFormat { std::move(code), std::move(type) };
}

base::Result<bool> parse_format_check(std::string_view reply_text)
{
    auto reply = TRY(json_object_member(reply_text, "format check"));
    return json_bool(reply, "valid");
}

base::Result<std::vector<std::string>> parse_links(std::string_view reply)
{
    return text_list(reply, "links", "links", "link");
}

base::Result<std::vector<ConditionalFormat>> parse_conditional_formats(std::string_view reply_text)
{
    auto reply = TRY(json_object_member(reply_text, "conditional formats"));
    auto const* list = TRY(list_member(reply, "formats"));
    std::vector<ConditionalFormat> formats;
    formats.reserve(list->size());
    for (auto const& entry : *list) {
        ConditionalFormat format;
        format.kind = TRY(json_string(entry, "kind"));
        auto const* key = find_member(entry, "key");
        auto value = key ? as_u64(*key) : std::nullopt;
        if (!value)
            return other(fmt::format("no key in {}", compact(entry)));
        format.key = *value;
        format.range = TRY(json_string(entry, "range"));
        if (format.kind == "cell") {
            format.style = TRY(json_string(entry, "style"));
            format.value1 = TRY(json_string(entry, "value1"));
        }
        formats.push_back(std::move(format));
    }
    return formats;
}

}
