/*
 * Builds two editor popups, the completion menu and the signature help. The menu filters and ranks
 * its items against the query on every render, clamps the host's selection to what is left, and
 * draws a row for each match with the documentation of the selected one beside the list. Signature
 * help clamps the active signature in the same way and draws its label with syntax colours and the
 * active parameter in bold. Neither popup keeps state between renders: a click calls the host,
 * which is expected to render again with the new values. Both take their frame from one shared
 * helper.
 */
#include "components/editor/hints.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "components/buttons/icon_button.h"
#include "components/buttons/size.h"
#include "components/buttons/variant.h"
#include "components/editor/layout.h"
#include "components/forms/code.h"
#include "components/i18n/i18n.h"
#include "components/navigation/palette/fuzzy.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/highlighted_label.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::editor::hints {

namespace {

using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;
using primitives::icon::IconKind;

// Picks the icon and colour at the left of a completion row. Types share one colour and differ by
// icon, while functions and methods look the same.
std::pair<IconKind, ivra::Hsla> kind_look(CompletionKind kind, theme::Palette const& palette)
{
    auto const& s = palette.syntax;
    switch (kind) {
    case CompletionKind::Module:
        return { IconKind::Package, palette.fg_muted };
    case CompletionKind::Struct:
        return { IconKind::Braces, s.type_name };
    case CompletionKind::Enum:
        return { IconKind::ListOrdered, s.type_name };
    case CompletionKind::Interface:
        return { IconKind::Shapes, s.type_name };
    case CompletionKind::Function:
    case CompletionKind::Method:
        return { IconKind::SquareFunction, s.function };
    case CompletionKind::Property:
        return { IconKind::Tag, s.property };
    case CompletionKind::Variable:
        return { IconKind::Variable, s.variable };
    case CompletionKind::Constant:
        return { IconKind::Hash, s.constant };
    case CompletionKind::Keyword:
        return { IconKind::Key, s.keyword };
    // Snippets leave the switch for the plain code icon below, as would a value outside the enum.
    // With no default label, a compiler that warns about unhandled enum values can point out a new
    // kind.
    case CompletionKind::Snippet:
        break;
    }
    return { IconKind::Code, palette.fg_muted };
}

// The raised look every hint popup shares: border, overlay fill and a two-layer shadow.
void popup_look(StyleRefinement& s, theme::Theme const& theme)
{
    // Sets only the frame and leaves size, padding and direction alone, so each popup can call it
    // from its own style function.
    auto const& palette = theme.palette;
    s.background = ivra::Background::solid_color(palette.overlay);
    auto& e = s.extras();
    e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(6 * theme.radius_scale));
    e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
    e.border_color = palette.border;
    auto shadow = [&](float y, float blur, float alpha) {
        return ivra::BoxShadow { palette.shadow.with_alpha(alpha), { ivra::px(0), ivra::px(y) }, ivra::px(blur), ivra::px(0), false };
    };
    // The dark theme needs far stronger shadows to set the popup off from the ground.
    bool dark = theme.mode == theme::Mode::Dark;
    e.box_shadow = dark ? std::vector { shadow(2, 4, 0.3f), shadow(8, 24, 0.45f) } : std::vector { shadow(1, 2, 0.04f), shadow(6, 16, 0.08f) };
}

// Changes the font family and nothing else, so size and colour still come from the element or its
// parents.
Div mono(Div element, theme::Theme const& theme)
{
    return std::move(element).style([&](StyleRefinement& s) { s.text().font_family = theme.mono_font; });
}

}

// Gives the items that fit the query, best first. The result is also what the selected index
// counts in, so an index means a place in this list and not in the host's items.
std::vector<CompletionMatch> match_completions(std::span<CompletionItem const> items, std::string_view query)
{
    std::vector<CompletionMatch> out;
    auto folded = navigation::palette::fold_query(query);
    // An empty query keeps every item in the host's order, with score 0 and no highlighted ranges.
    // The test is on the folded query, since that is what the matcher would be given.
    if (folded.empty()) {
        out.reserve(items.size());
        for (auto const& item : items)
            out.push_back({ item, 0, {} });
        return out;
    }
    for (auto const& item : items) {
        // Items that do not match are dropped here. The ranges found belong to the label and are
        // kept for highlighting it.
        if (auto match = navigation::palette::fuzzy_match_folded(folded, item.label.view()))
            out.push_back({ item, match->score, std::move(match->ranges) });
    }
    // Higher scores come first, then shorter labels, and the stable sort leaves full ties in the
    // host's order. With scores of 10 for "push_back", 10 for "push" and 12 for "pop_push", the
    // order is "pop_push", "push", "push_back".
    std::ranges::stable_sort(out, [](CompletionMatch const& a, CompletionMatch const& b) {
        if (a.score != b.score)
            return a.score > b.score;
        // The length is in bytes, so an accented letter in UTF-8 counts as more than one.
        return a.item.label.view().size() < b.item.label.view().size();
    });
    return out;
}

ElementBox CompletionMenu::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto matches = match_completions(m_items, m_query.view());
    // The list can shrink under a selection the host made earlier: index 7 with three matches
    // becomes 2. The empty case is handled first because size() - 1 would wrap around to a huge
    // number.
    std::size_t selected = matches.empty() ? 0 : std::min(m_selected, matches.size() - 1);

    auto list = div().id(ElementId::named_child(m_id, SharedString::from_static("list"))).role(ivra::a11y::Role::ListBox).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.size.width = Length::rems(27.5f);
        s.padding = ivra::Edges<ivra::Maybe<DefiniteLength>>::all(DefiniteLength::pixels(4));
        popup_look(s, theme);
    });
    // With no matches the list stays open and shows one muted line, which has no id and no mouse
    // handler.
    if (matches.empty()) {
        list = std::move(list).child(div()
                                         .text_color(palette.fg_subtle)
                                         .style([](StyleRefinement& s) {
                                             s.padding.top = s.padding.bottom = DefiniteLength::pixels(4);
                                             s.padding.left = s.padding.right = DefiniteLength::pixels(8);
                                         })
                                         .child(ElementBox::make(ivra::elements::text::Text { i18n::text(app, "completion.empty") })));
    }
    for (std::size_t i = 0; i < matches.size(); ++i) {
        auto const& match = matches[i];
        auto [icon, colour] = kind_look(match.item.kind, palette);
        // The label below is highlighted with these ranges, not with the raw ones from the match.
        auto ranges = layout::usable_ranges(match.ranges, "completion");
        auto row = div()
                       .id(ElementId::named_child(m_id, SharedString(fmt::format("item-{}", i))))
                       .role(ivra::a11y::Role::ListItem)
                       .a11y_label(match.item.label)
                       .a11y_selected(i == selected)
                       .rounded(4 * theme.radius_scale)
                       .cursor(ivra::CursorStyle::PointingHand)
                       .style([](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.align_items = ivra::AlignItems::Center;
                           s.flex_shrink = 0;
                           s.gap = { DefiniteLength::pixels(8), DefiniteLength::pixels(8) };
                           s.padding.top = s.padding.bottom = DefiniteLength::pixels(2);
                           s.padding.left = s.padding.right = DefiniteLength::pixels(8);
                       })
                       .hover([hover = palette.hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); });
        if (i == selected)
            row = std::move(row).bg(palette.active);
        row = std::move(row)
                  .child(ivra::into_element(primitives::icon::Icon(icon).size(buttons::control_metrics(buttons::ControlSize::Medium, theme.density).icon_step).color(colour)))
                  .child(mono(div().style([](StyleRefinement& s) {
                      // The label keeps its full width, and the detail beside it is what gives
                      // way.
                      s.flex_grow = 0;
                      s.flex_shrink = 0;
                  }),
                      theme)
                             .child(ElementBox::make(typography::highlighted_label(match.item.label, ranges, window, app))));
        // Takes the rest of the row from a basis of zero and cuts off what does not fit, so a long
        // detail cannot widen the menu. It is added even when empty.
        auto detail = div().text_color(palette.fg_subtle).style([](StyleRefinement& s) {
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.flex_basis = Length::pixels(0);
            s.min_size.width = Length::pixels(0);
            s.overflow_x = ivra::Overflow::Hidden;
            s.text().text_align = ivra::TextAlign::Right;
        });
        if (match.item.detail)
            detail = std::move(detail).child(ElementBox::make(ivra::elements::text::Text { *match.item.detail }));
        row = std::move(row).child(std::move(detail));
        // The handler outlives this render and its list of matches, so it holds its own item and
        // callback. A later change to the ranking cannot make a press on this row choose another
        // item.
        row = std::move(row).on_mouse_down([item = match.item, select = m_on_select](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                                               ivra::Window& window, ivra::App& app) {
            // Only a left press over this row counts, and only in the bubble phase, so that one
            // press does not select twice.
            if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                return;
            // The default action is held back even when nobody listens for the selection;
            // propagation stops only when there is a callback to take the press.
            window.prevent_default();
            if (!select)
                return;
            app.stop_propagation();
            LOG_INFO(LOG_TARGET, "completion: {}", item.label.view());
            (*select)(item, window, app);
        });
        list = std::move(list).child(std::move(row));
    }

    auto root = div().id(m_id).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        // Aligned at the top, so the list and the documentation keep their own heights instead of
        // being stretched to the taller one.
        s.align_items = ivra::AlignItems::FlexStart;
        s.gap = { DefiniteLength::pixels(4), DefiniteLength::pixels(4) };
        s.text().font_size = ivra::AbsoluteLength::pixels(12 * theme.text_scale);
    });
    root = std::move(root).child(std::move(list));
    // The check for matches has to come first, as selected is 0 for an empty list too and would
    // index past its end. An item with a detail but no documentation gets no panel.
    if (!matches.empty() && matches[selected].item.documentation) {
        auto const& item = matches[selected].item;
        auto docs = div().id(ElementId::named_child(m_id, SharedString::from_static("docs"))).style([&](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.gap = { DefiniteLength::pixels(6), DefiniteLength::pixels(6) };
            s.size.width = Length::rems(25);
            s.padding = ivra::Edges<ivra::Maybe<DefiniteLength>>::all(DefiniteLength::rems(0.75f));
            popup_look(s, theme);
        });
        // The row may have cut the detail off, so it is repeated here with room for the whole of
        // it.
        if (item.detail)
            docs = std::move(docs).child(mono(div().text_color(palette.fg), theme).child(ElementBox::make(ivra::elements::text::Text { *item.detail })));
        docs = std::move(docs).child(div().text_color(palette.fg_muted).child(ElementBox::make(ivra::elements::text::Text { *item.documentation })));
        root = std::move(root).child(std::move(docs));
    }
    return ElementBox::make(std::move(root));
}

// Works out the styled stretches of a signature's label: the syntax colours, plus bold for the
// active parameter. The two overlap, so the list is flattened before it is handed to the text
// element.
std::vector<std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>> signature_runs(Signature const& signature, std::size_t active_parameter, ivra::App& app)
{
    auto runs = forms::code::highlight(signature.label.view(), forms::code::builtin_language(), app);
    // An index past the last parameter gives no bold at all, instead of being clamped as the
    // active signature is. With two parameters, index 1 marks the second and index 2 marks
    // nothing.
    if (active_parameter < signature.parameters.size()) {
        auto parameter = layout::usable_ranges(std::span(&signature.parameters[active_parameter], 1), "signature parameter");
        // The parameter's range has gone through a filter and may be gone, in which case the label
        // keeps its syntax colours only.
        if (!parameter.empty()) {
            ivra::HighlightStyle bold;
            bold.color = app.global<theme::Theme>().palette.fg;
            bold.font_weight = 700.0f;
            runs.push_back({ { parameter[0].first, parameter[0].second }, bold });
        }
    }
    return layout::flatten_highlights(runs);
}

ElementBox SignatureHelp::render(ivra::Window&, ivra::App& app) &&
{
    // The signatures come from the engine: with none there is nothing to show, and no index to
    // clamp to.
    if (m_signatures.empty()) {
        LOG_DEBUG(LOG_TARGET, "signature help {}: no signatures", m_id.debug());
        return ElementBox::make(ivra::Empty {});
    }
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    std::size_t count = m_signatures.size();
    // The count is at least one here, so the subtraction cannot wrap. An active signature of 5 out
    // of 3 becomes 2, the last one.
    std::size_t active = std::min(m_active_signature, count - 1);
    Signature const& signature = m_signatures[active];

    auto flat = signature_runs(signature, m_active_parameter, app);

    auto header = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::pixels(4), DefiniteLength::pixels(4) };
    });
    // A single signature has nothing to switch to, so it gets neither arrows nor a counter.
    if (count >= 2) {
        // The target index is worked out at render time and sent as it is, so the host receives
        // the signature to show and not a direction. Without a callback the arrows are drawn but
        // do nothing.
        auto button = [&](char const* name, IconKind icon, std::size_t target) {
            auto made = buttons::icon_button::IconButton(ElementId::named_child(m_id, SharedString::from_static(name)), icon, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost);
            if (m_on_change)
                made = std::move(made).on_click(buttons::click_callback([change = m_on_change, target](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                    (*change)(target, window, app);
                }));
            return ivra::into_element(std::move(made));
        };
        header = std::move(header)
                     .child(button("previous", IconKind::ChevronUp, previous_of(active, count)))
                     .child(div().text_color(palette.fg_subtle).child(ElementBox::make(ivra::elements::text::Text { SharedString(fmt::format("{}/{}", active + 1, count)) })))
                     .child(button("next", IconKind::ChevronDown, next_of(active, count)));
    }
    // The variable colour is the ground for the whole label, and shows wherever the highlights set
    // no colour of their own.
    header = std::move(header).child(mono(div().text_color(palette.syntax.variable), theme)
                                         .child(ElementBox::make(ivra::elements::text::StyledText(signature.label).with_highlights(std::move(flat)))));

    auto panel = div().id(m_id).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.gap = { DefiniteLength::pixels(4), DefiniteLength::pixels(4) };
        // A maximum and not a fixed width, so a short signature gets a small popup.
        s.extras().max_size.width = Length::rems(50);
        s.padding.top = s.padding.bottom = DefiniteLength::pixels(6);
        s.padding.left = s.padding.right = DefiniteLength::pixels(8);
        s.text().font_size = ivra::AbsoluteLength::pixels(12 * theme.text_scale);
        popup_look(s, theme);
    });
    panel = std::move(panel).child(std::move(header));
    // The documentation is that of the active signature, so it changes along with the label.
    if (signature.documentation)
        panel = std::move(panel).child(div().text_color(palette.fg_muted).child(ElementBox::make(ivra::elements::text::Text { *signature.documentation })));
    return ElementBox::make(std::move(panel));
}

}
