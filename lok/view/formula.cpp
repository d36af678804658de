#include "lok/view/formula.h"

#include "base/fatal.h"
#include "base/log.h"
#include "lok/view/lok_view.h"

namespace ulvo_lok::view {

namespace {

constexpr char const* FORMULA_TARGET = "ulvo_lok::view::formula";
// U+25BA, which the engine sets before the argument being typed.
constexpr std::string_view POINTER = "\xE2\x96\xBA";

}

namespace formula {

std::vector<FunctionItem> function_items(std::vector<protocol::FunctionHint> const& functions)
{
    std::vector<FunctionItem> items;
    items.reserve(functions.size());
    for (auto const& function : functions)
        items.push_back({ function.name, function.signature, function.description });
    return items;
}

std::optional<Usage> usage_signature(std::string_view usage)
{
    std::string_view signature = usage;
    std::optional<std::string> documentation;
    if (auto split = usage.find(" : "); split != std::string_view::npos) {
        signature = usage.substr(0, split);
        if (auto after = usage.substr(split + 3); !after.empty())
            documentation = std::string(after);
    }
    auto pointer = signature.find(POINTER);
    if (pointer == std::string_view::npos)
        return std::nullopt;
    std::string label;
    label.reserve(signature.size());
    for (std::size_t at = 0; at < signature.size();) {
        if (signature.substr(at, POINTER.size()) == POINTER) {
            at += POINTER.size();
            continue;
        }
        label.push_back(signature[at++]);
    }
    auto end = label.find_first_of("),;", pointer);
    if (end == std::string::npos)
        end = label.size();
    return Usage { std::move(label), { pointer, end }, std::move(documentation) };
}

}

bool LokView::complete_picked_function()
{
    auto items = formula::function_items(sheet.function_list);
    if (function_pick >= items.size())
        return false;
    auto const& item = items[function_pick];
    LOG_INFO(FORMULA_TARGET, "lok: completes {}", item.label);
    queue_input(ViewInput::Complete { item.label });
    return true;
}

void LokView::pick_function(std::string_view name, ivra::Context<LokView>& cx)
{
    auto items = formula::function_items(sheet.function_list);
    auto found = std::ranges::find(items, name, &formula::FunctionItem::label);
    if (found == items.end())
        base::fatal("a picked item is offered");
    function_pick = std::uint32_t(found - items.begin());
    complete_picked_function();
    cx.notify();
}

void LokView::next_field()
{
    if (complete_picked_function())
        return;
    queue_key_named("tab");
}

void LokView::previous_field()
{
    queue_key_named("shift-tab");
}

void LokView::queue_key_named(std::string_view chord)
{
    auto keystroke = ivra::Keystroke::parse(chord);
    if (!keystroke)
        base::fatal("a keystroke");
    if (auto key = engine_key(*keystroke))
        queue_input(ViewInput::Key { key->first, key->second });
}

}
