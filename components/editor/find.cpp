/*
 * Builds the find and replace bar as an element tree from the values the host passed in, and turns
 * clicks and the Escape key into calls to the host. The query row is put together from left to
 * right, the replace row is added under it when there is a replace field, and the match counts
 * decide which buttons are enabled. No state is changed here: a callback reports what was asked
 * for, and the bar looks different only once the host renders it again with new values. Callbacks
 * are captured by value as shared pointers, since the widget itself is used up by rendering.
 */
#include "components/editor/find.h"

#include <string>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/buttons/group.h"
#include "components/buttons/icon_button.h"
#include "components/forms/input.h"
#include "components/forms/text/text_input.h"
#include "components/i18n/i18n.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::editor::find {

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

// The children's ids hang off the bar's own id, so two bars with different ids do not share the
// state of their buttons. Callers pass string literals, which live as long as the program.
ElementId child_id(ElementId const& parent, char const* name)
{
    return ElementId::named_child(parent, SharedString::from_static(name));
}

Div row()
{
    return div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::pixels(4), DefiniteLength::pixels(4) };
    });
}

// The text field takes the width the row's other children leave over. It grows from a basis of
// zero, so the length of the typed text does not set its width.
Div field(ivra::Entity<forms::text::TextInput> const& input)
{
    return div()
        .style([](StyleRefinement& s) {
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.flex_basis = Length::pixels(0);
            // Lets the field get narrower than its content; with an automatic minimum a long query
            // could push the buttons out of the bar.
            s.min_size.width = Length::pixels(0);
        })
        .child(ivra::into_element(forms::input::Input(input).size(0)));
}

}

// Turns the status into the words on the bar. A message from the host is passed on as it is and
// counts as a problem, and so does a search with no matches.
StatusText status_text(FindStatus const& status, ivra::App& app)
{
    if (auto const* message = std::get_if<SharedString>(&status))
        return { *message, true };
    auto const& counts = std::get<FindCounts>(status);
    // Tested before the current match, so a position left over from an earlier search is not shown
    // next to a total of zero.
    if (counts.total == 0)
        return { i18n::text(app, "find.none"), true };
    std::string total = std::to_string(counts.total);
    if (counts.current) {
        // The current match is counted from zero and shown from one: with current 2 and total 12,
        // "at" is 3. The position is not checked against the total, so the host has to keep it
        // below.
        std::string at = std::to_string(*counts.current + 1);
        return { i18n::text(app, "find.at", { { "at", at }, { "total", total } }), false };
    }
    // There are matches, but none of them is current.
    return { i18n::text(app, "find.found", { { "total", total } }), false };
}

ElementBox FindWidget::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto const* counts = std::get_if<FindCounts>(&m_status);
    // False as well when the status is a message, because counts is then null. This one flag
    // disables navigation and both replace buttons.
    bool has_matches = counts && counts->total > 0;
    // There is no separate fold flag: having a replace field is what being unfolded means.
    bool unfolded = m_replace.has_value();

    auto query_row = row();
    if (m_on_fold) {
        query_row = std::move(query_row).child(ivra::into_element(
            buttons::icon_button::IconButton(child_id(m_id, "fold"), unfolded ? IconKind::ChevronDown : IconKind::ChevronRight, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                .tooltip(i18n::text(app, "find.fold"))
                .on_click(buttons::click_callback([fold = m_on_fold, unfolded](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*fold)(!unfolded, window, app); }))));
    }
    query_row = std::move(query_row).child(field(m_query));
    if (m_on_options) {
        struct Toggle {
            char const* key;
            char const* tooltip;
            IconKind icon;
            bool FindOptions::*field;
        };
        // Each entry ties a button to its option through a member pointer, so one loop both reads
        // the option and writes it back.
        for (auto const& t : { Toggle { "case", "find.case", IconKind::CaseSensitive, &FindOptions::match_case }, Toggle { "word", "find.word", IconKind::WholeWord, &FindOptions::whole_word },
                 Toggle { "regex", "find.regex", IconKind::Regex, &FindOptions::regex } }) {
            buttons::group::ToggleItem item { SharedString::from_static(t.key), std::nullopt, i18n::text(app, t.tooltip), t.icon };
            auto toggle = buttons::group::ToggleButton(ElementId::named_child(m_id, SharedString::from_static(t.key)), std::move(item))
                              .size(buttons::ControlSize::Small)
                              .pressed(m_options.*t.field)
                              .on_click(buttons::group::toggle_callback([options = m_options, field = t.field, callback = m_on_options](bool pressed, ivra::Window& window, ivra::App& app) {
                                  // Starts from the options of this render and changes one of
                                  // them. With whole_word already on, pressing "case" sends
                                  // match_case and whole_word both true and regex false.
                                  FindOptions next = options;
                                  next.*field = pressed;
                                  LOG_INFO(LOG_TARGET, "find: {}", next);
                                  (*callback)(next, window, app);
                              }));
            query_row = std::move(query_row).child(ivra::into_element(std::move(toggle)));
        }
    }
    auto status = status_text(m_status, app);
    query_row = std::move(query_row).child(div()
                                               .role(ivra::a11y::Role::Label)
                                               .id(child_id(m_id, "status"))
                                               .a11y_label(status.text)
                                               .text_color(status.problem ? palette.danger : palette.fg_muted)
                                               .style([](StyleRefinement& s) {
                                                   // A fixed width keeps the buttons to the right in
                                                   // place while the count changes from one search to
                                                   // the next.
                                                   s.size.width = Length::rems(5);
                                                   s.flex_shrink = 0;
                                                   s.text().text_align = ivra::TextAlign::Center;
                                               })
                                               .child(ElementBox::make(ivra::elements::text::Text { status.text })));
    // The last argument goes to the callback as it is: false for the previous match, true for the
    // next. Without a callback the button is still shown, but a click reaches nobody.
    auto navigation = [&](char const* name, IconKind icon, char const* tooltip, bool next) {
        auto button = buttons::icon_button::IconButton(child_id(m_id, name), icon, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                          .tooltip(i18n::text(app, tooltip))
                          .disabled(!has_matches);
        if (m_on_navigate)
            button = std::move(button).on_click(buttons::click_callback([navigate = m_on_navigate, next](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*navigate)(next, window, app); }));
        return ivra::into_element(std::move(button));
    };
    query_row = std::move(query_row).child(navigation("previous", IconKind::ArrowUp, "find.previous", false)).child(navigation("next", IconKind::ArrowDown, "find.next", true));
    if (m_on_close) {
        query_row = std::move(query_row).child(ivra::into_element(buttons::icon_button::IconButton(child_id(m_id, "close"), IconKind::X, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                                                                      .tooltip(i18n::text(app, "dialog.close"))
                                                                      .on_click(buttons::click_callback([close = m_on_close](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*close)(window, app); }))));
    }

    bool dark = theme.mode == theme::Mode::Dark;
    auto root = div()
                    .id(m_id)
                    .role(ivra::a11y::Role::Toolbar)
                    .style([&](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Column;
                        s.size.width = Length::rems(27.5f);
                        s.gap = { DefiniteLength::pixels(4), DefiniteLength::pixels(4) };
                        s.padding = ivra::Edges<ivra::Maybe<DefiniteLength>>::all(DefiniteLength::pixels(4));
                        s.background = ivra::Background::solid_color(palette.overlay);
                        auto& e = s.extras();
                        e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(6 * theme.radius_scale));
                        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
                        e.border_color = palette.border;
                        auto shadow = [&](float y, float blur, float alpha) {
                            return ivra::BoxShadow { palette.shadow.with_alpha(alpha), { ivra::px(0), ivra::px(y) }, ivra::px(blur), ivra::px(0), false };
                        };
                        // Two layers, a tight one and a wide one. The dark theme uses much higher
                        // alphas, as a faint shadow hardly shows on a dark ground.
                        e.box_shadow = dark ? std::vector { shadow(2, 4, 0.3f), shadow(8, 24, 0.45f) } : std::vector { shadow(1, 2, 0.04f), shadow(6, 16, 0.08f) };
                        s.text().font_size = ivra::AbsoluteLength::pixels(11 * theme.text_scale);
                    })
                    .child(std::move(query_row));
    if (m_replace) {
        auto replace_row = row();
        // Only a query row that begins with the fold button has its field pushed to the right, so
        // the replace row is indented under the same condition. The indent follows the density: at
        // density 2 it is 1.25 + 0.5 = 1.75 rem.
        if (m_on_fold) {
            float indent = 1.25f + 0.25f * float(theme.density);
            replace_row = std::move(replace_row).style([indent](StyleRefinement& s) { s.padding.left = DefiniteLength::rems(indent); });
        }
        // Built like the navigation buttons; the flag says whether one match or all of them are to
        // be replaced.
        auto replace_button = [&](char const* name, char const* label, bool all) {
            auto button = buttons::button::Button(child_id(m_id, name), i18n::text(app, label), buttons::ButtonVariant::Ghost)
                              .size(buttons::ControlSize::Small)
                              .group(buttons::GroupPosition::Alone)
                              .disabled(!has_matches);
            if (m_on_replace)
                button = std::move(button).on_click(buttons::click_callback([replace = m_on_replace, all](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*replace)(all, window, app); }));
            return ivra::into_element(std::move(button));
        };
        replace_row = std::move(replace_row).child(field(*m_replace)).child(replace_button("replace", "find.replace", false)).child(replace_button("all", "find.replace_all", true));
        root = std::move(root).child(std::move(replace_row));
    }
    if (m_on_close) {
        // Listens on the root, so Escape closes the bar while the focus is in either text field.
        // Without a close callback no listener is added and the key passes through.
        root.interactivity().reactions().key_down_listeners.emplace_back([close = m_on_close](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
            // Acting in the bubble phase alone keeps one key press from closing twice and lets an
            // inner element handle Escape first. Only the key is compared, so modifiers make no
            // difference.
            if (phase != ivra::DispatchPhase::Bubble || event.keystroke.key != "escape")
                return;
            // Keeps an element around the bar, such as a dialog, from reacting to the same Escape.
            app.stop_propagation();
            (*close)(window, app);
        });
    }
    return ElementBox::make(std::move(root));
}

}
