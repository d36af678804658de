/*
 * Shows what the engine offers while a formula is typed, and sends the user's choice back to it.
 * The function list, the usage tip and the formula are read from `sheet`; `function_pick` is an
 * index into the whole function list, shared by the menu, a click on an item and the step to the
 * next field. Both ways of choosing end in `complete_picked_function`, which queues the completion
 * as an input.
 */
#include "lok/view/formula.h"

#include "base/fatal.h"
#include "base/log.h"
#include "components/editor/hints.h"
#include "framework/element/anchored_element.h"
#include "framework/elements/div.h"
#include "lok/view/lok_view.h"

namespace ulvo_lok::view {

namespace {

constexpr char const* FORMULA_TARGET = "ulvo_lok::view::formula";
// U+25BA, which the engine sets before the argument being typed.
constexpr std::string_view POINTER = "\xE2\x96\xBA";

}

namespace formula {

// Order and length are kept, so an index into the items is also an index into the engine's list;
// `function_pick` relies on that.
std::vector<FunctionItem> function_items(std::vector<protocol::FunctionHint> const& functions)
{
    std::vector<FunctionItem> items;
    items.reserve(functions.size());
    for (auto const& function : functions)
        items.push_back({ function.name, function.signature, function.description });
    return items;
}

std::pair<std::size_t, std::size_t> menu_page(std::size_t count, std::size_t pick)
{
    // Has to come first: `count - 1` below would wrap around for an empty list.
    if (count == 0)
        return { 0, 0 };
    // The pick is held inside the list, then the division rounds it down to a page start. Of 20
    // functions, pick 13 gives 13 / 8 * 8 = 8 and the page 8 to 16; pick 19 gives the short page
    // 16 to 20, and so does a pick of 50.
    std::size_t first = std::min(pick, count - 1) / MENU_PAGE * MENU_PAGE;
    return { first, std::min(count, first + MENU_PAGE) };
}

std::optional<Usage> usage_signature(std::string_view usage)
{
    std::string_view signature = usage;
    std::optional<std::string> documentation;
    // Splits at the first " : " only, so a later one stays in the description. The pointer is
    // looked for in the signature alone, and an empty description counts as none.
    if (auto split = usage.find(" : "); split != std::string_view::npos) {
        signature = usage.substr(0, split);
        if (auto after = usage.substr(split + 3); !after.empty())
            documentation = std::string(after);
    }
    auto pointer = signature.find(POINTER);
    if (pointer == std::string_view::npos) {
        // A function without parameters has no argument to point at: the engine sends "PI()".
        if (signature.size() > 2 && signature.ends_with("()") && signature.find('(') == signature.size() - 2)
            return Usage { std::string(signature), { signature.size() - 1, signature.size() - 1 }, std::move(documentation) };
        return std::nullopt;
    }
    // Copies the signature without its pointers. Nothing ahead of the first pointer is dropped, so
    // its byte offset in the signature is also where the argument starts in the label.
    std::string label;
    label.reserve(signature.size());
    for (std::size_t at = 0; at < signature.size();) {
        if (signature.substr(at, POINTER.size()) == POINTER) {
            at += POINTER.size();
            continue;
        }
        label.push_back(signature[at++]);
    }
    // The argument runs to the next separator or closing parenthesis, or to the end of the label.
    // With the pointer before "test", "IF(test; then)" gives the range 3 to 7. The range is empty
    // when a separator follows at once.
    auto end = label.find_first_of("),;", pointer);
    if (end == std::string::npos)
        end = label.size();
    return Usage { std::move(label), { pointer, end }, std::move(documentation) };
}

}

bool LokView::complete_picked_function()
{
    auto items = formula::function_items(sheet.function_list);
    // The list may be empty or shorter than the pick. False then tells the caller that nothing was
    // queued, so it can treat the key as an ordinary one.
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
    // The search covers the whole list rather than the page shown, so the pick becomes an index
    // that `complete_picked_function` can use. Of two functions with the same name the first is
    // taken.
    auto found = std::ranges::find(items, name, &formula::FunctionItem::label);
    if (found == items.end())
        base::fatal("a picked item is offered");
    function_pick = std::uint32_t(found - items.begin());
    complete_picked_function();
    cx.notify();
}

std::optional<ivra::ElementBox> LokView::formula_hints(ivra::Window& window, ivra::Context<LokView>& cx)
{
    namespace hints = ulvo_ivra_component::editor::hints;
    // The engine tells of a new list or tip while a formula is typed but of nothing when the edit
    // ends, so a tip would outlive an edit cancelled by Escape: hints show only over a formula.
    if (!sheet.cell_cursor || !sheet.cell_formula.starts_with('='))
        return std::nullopt;
    bool completing = !sheet.function_list.empty();
    auto usage = sheet.formula_usage.empty() ? std::nullopt : formula::usage_signature(sheet.formula_usage);
    // A tip that `usage_signature` cannot read counts as no tip, so no empty box is opened for it.
    if (!completing && !usage)
        return std::nullopt;

    auto column = ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.gap = { ivra::DefiniteLength::pixels(4), ivra::DefiniteLength::pixels(4) };
    });
    if (completing) {
        auto [first, last] = formula::menu_page(sheet.function_list.size(), function_pick);
        std::vector<hints::CompletionItem> items;
        items.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) {
            auto const& function = sheet.function_list[i];
            items.push_back({ ivra::SharedString(function.name), ivra::SharedString(function.signature), ivra::SharedString(function.description), hints::CompletionKind::Function });
        }
        // The engine has already chosen and ordered what it offers for the letters typed, and Up,
        // Down and Tab walk its order: the menu shows that order with the pick selected.
        auto select = std::make_shared<std::function<void(hints::CompletionItem const&, ivra::Window&, ivra::App&)> const>(
            [weak = cx.weak_entity()](hints::CompletionItem const& item, ivra::Window&, ivra::App& app) {
                if (auto view = weak.upgrade())
                    app.update_entity(*view, [&](LokView& state, ivra::Context<LokView>& cx) { state.pick_function(item.label.view(), cx); });
            });
        // The menu counts its rows from the start of the page: pick 13 on the page that starts at
        // 8 selects row 5.
        column = std::move(column).child(hints::CompletionMenu(ivra::ElementId::name("formula-completion"), std::move(items), ivra::SharedString(), function_pick - first)
                                             .on_select(std::move(select))
                                             .render(window, cx.app()));
    }
    if (usage) {
        hints::Signature signature { {}, ivra::SharedString(usage->label), std::nullopt };
        // An empty range, as for "PI()", marks no parameter; the signature is shown plain.
        if (usage->active.first < usage->active.second)
            signature.parameters.push_back(usage->active);
        if (usage->documentation)
            signature.documentation = ivra::SharedString(*usage->documentation);
        column = std::move(column).child(hints::SignatureHelp(ivra::ElementId::name("formula-signature"), { std::move(signature) }, 0, 0).render(window, cx.app()));
    }
    // Under the cell, or above it where there is no room below: never over the cell being typed in.
    auto cell = engine_rect_to_window(*sheet.cell_cursor);
    auto placed = ivra::anchored()
                      .position_mode(ivra::OverlayPositionMode::WindowSpace)
                      .fit(ivra::OverlayFit::flip_to_fit())
                      .position(cell.origin)
                      .offset({ ivra::px(0), cell.size.height })
                      .child(ivra::ElementBox::make(ivra::elements::div::div().id(ivra::ElementId::name("formula-hints")).child(std::move(column))));
    return ivra::ElementBox::make(std::move(placed));
}

// While functions are offered this takes the picked one and the Tab key is not sent; otherwise the
// engine gets the Tab.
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

// Callers pass chords written in the code, so one that does not parse is a programming error and
// ends the program. A key the engine has no code for is dropped.
void LokView::queue_key_named(std::string_view chord)
{
    auto keystroke = ivra::Keystroke::parse(chord);
    if (!keystroke)
        base::fatal("a keystroke");
    if (auto key = engine_key(*keystroke))
        queue_input(ViewInput::Key { key->first, key->second });
}

}
