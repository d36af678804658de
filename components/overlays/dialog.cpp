/*
 * Turns a Dialog into the element tree for one frame, either a floating panel over a scrim or a
 * page that fills the window below the top band. It builds the footer first, then works out how
 * many lines the header may take, puts the panel or page around both, and last adds the entrance,
 * the key listeners and the layer. One shared dismiss callback goes to the footer builders, the
 * Enter builder, the close button, the scrim and Escape. The keyboard takeover and the entrance
 * are keyed by ids derived from the dialog's id, so that id must stay the same while the dialog is
 * open.
 */
#include "components/overlays/dialog.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/fatal.h"
#include "base/log.h"
#include "components/actions/actions.h"
#include "components/buttons/icon_button.h"
#include "components/buttons/size.h"
#include "components/i18n/i18n.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/backdrop.h"
#include "components/primitives/focus.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "framework/element/anchored_element.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::overlays::dialog {

namespace {

using namespace std::chrono_literals;
using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// The band at the window's top that a dialog leaves free, and what the floating panel keeps off
// the window's top and bottom edges.
constexpr float TOP_BAND_REMS = 2.375f;
// The panel's padding and the gap between its parts. The header room in render subtracts the same
// two constants that the panel's style applies, so a change made here keeps the sum and the layout
// in step.
constexpr float PADDING_REMS = 1.5f;
constexpr float GAP_REMS = 1.25f;

// Ids hang off the dialog's own id, so two dialogs with different ids do not share keyed state.
// The name goes to from_static, so pass a string literal.
ElementId child_id(ElementId const& parent, char const* name)
{
    return ElementId::named_child(parent, SharedString::from_static(name));
}

// Whole lines of the given size that fit in `room` pixels; at least one.
std::uint32_t lines_in(float room, float font_rems, ivra::Window& window)
{
    // Starts from the window's current text style and changes only the size, so the line height is
    // measured with the settings the window has in force.
    ivra::TextStyle style = window.text_style();
    style.font_size = AbsoluteLength::rems(font_rems);
    float line = window.line_height_of(style).value;
    // A line height of zero would make the division below infinite, which cannot be converted to
    // an integer.
    if (line <= 0)
        return 1;
    // A room of 100 with lines of 24 gives 4; a room of 10, or a negative one, still gives 1.
    return std::uint32_t(std::max(1.0f, std::floor(room / line)));
}

void pad(StyleRefinement& s, float vertical, float horizontal)
{
    s.padding.top = s.padding.bottom = DefiniteLength::rems(vertical);
    s.padding.left = s.padding.right = DefiniteLength::rems(horizontal);
}

// One header text. Without a clamp it has no line limit and is only cut by its box; with one, the
// text past the last allowed line ends in an ellipsis.
Div text_block(SharedString text, float font_rems, float weight, ivra::Hsla colour, std::optional<std::uint32_t> clamp)
{
    return div()
        .style([&](StyleRefinement& s) {
            s.min_size.height = Length::pixels(0);
            s.overflow_y = ivra::Overflow::Hidden;
            s.flex_shrink = 1;
            auto& t = s.text();
            t.font_size = AbsoluteLength::rems(font_rems);
            t.font_weight = weight;
            t.color = colour;
            if (clamp) {
                t.line_clamp = *clamp;
                t.text_overflow = ivra::TextOverflow { 0, SharedString::from_static("…") };
            }
        })
        .child(ivra::elements::text::Text { std::move(text) });
}

}

// Uses the dialog up: the body elements are moved into the tree, so an owner builds a new Dialog
// for the next frame. Callbacks that run later capture copies, never this object.
ElementBox Dialog::render(ivra::Window& window, ivra::App& app) &&
{
    using primitives::focus::Takeover;
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    float rem = window.rem_size().value;

    // 1. The keyboard: taken once, and moved on to the first field while it rests on the dialog.
    auto takeover = Takeover::engage(child_id(m_id, "takeover"), window, app);
    ivra::FocusHandle own = app.read(takeover).focus;
    // This runs on every frame, so the focus moves only while the dialog's own handle holds it.
    // Once a field or button has the focus, later frames leave it there.
    if (m_focus_first) {
        auto focused = window.focused_handle();
        if (focused && focused->id() == own.id())
            window.focus(*m_focus_first, app);
    }

    // 2. One dismiss callback that every way out shares.
    Callback dismiss = callback([id = m_id, takeover, on_close = m_on_close](ivra::Window& window, ivra::App& app) {
        // The keyboard is handed back before the owner's handler runs. A null handler is allowed;
        // the dialog then only logs and gives the keyboard back.
        LOG_INFO(LOG_TARGET, "dialog {}: closed", id.debug());
        Takeover::hand_back(takeover, window, app);
        if (on_close)
            (*on_close)(window, app);
    });

    // 4. The footer row; built before the header so that the header knows the room it leaves.
    std::optional<Div> footer;
    // With no footer items the optional stays empty, which below means that no height is set aside
    // and no row is added.
    if (!m_footer.empty()) {
        footer = div().style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.justify_content = ivra::JustifyContent::FlexEnd;
            s.flex_shrink = 0;
            s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        });
        // Builders run in the order they were added and the row is packed towards its end, so the
        // item added last sits at the outer edge.
        for (auto& build : m_footer)
            footer = Div(std::move(*footer).child(build(dismiss)));
    }

    // 3. The header keeps its size until the body has none left; a text taller than the panel is
    // cut at its last whole line, so the footer always stays in the window.
    float panel_max = window.viewport_size().height.value - 2 * TOP_BAND_REMS * rem;
    // The 2 is the one-pixel border at the top and bottom. With a window height of 800 and a rem
    // of 16, panel_max is 800 - 76 = 724 and the header room is 724 - 48 - 2 = 674.
    float header_room = panel_max - 2 * PADDING_REMS * rem - 2;
    // The page has one band above it, not two, and the header sits in a bar with 1 rem of padding
    // above and below and a one-pixel rule. The same window gives 800 - 38 - 32 - 1 = 729.
    if (m_full_window)
        header_room = window.viewport_size().height.value - TOP_BAND_REMS * rem - 2 * rem - 1;
    if (footer) {
        // The footer counts as one row of Medium controls, as its real elements are not measured.
        // On the page, its own padding and rule are added; in the panel, the gap above it.
        auto metrics = buttons::control_metrics(buttons::ControlSize::Medium, theme.density);
        header_room -= buttons::rems(metrics.height) * rem + (m_full_window ? 2 * rem + 1 : GAP_REMS * rem);
    }
    // In a very low window the sum goes below zero; from zero, lines_in still grants one line.
    header_room = std::max(header_room, 0.0f);
    float title_rems = 1.0f * theme.text_scale;
    float description_rems = 0.75f * theme.text_scale;
    // With a description, the title may take half the room and the description what the title's
    // lines leave; the header so never outgrows the panel.
    ivra::TextStyle title_style = window.text_style();
    // Must be the same size that lines_in is given for the title, because the description's room
    // is found by multiplying this line height by the title's line count.
    title_style.font_size = AbsoluteLength::rems(title_rems);
    float title_line = window.line_height_of(title_style).value;
    // With 674 of room, a description and title lines of 24, the title gets 337 / 24, so 14 lines.
    std::uint32_t title_lines = lines_in(m_description ? header_room / 2 : header_room, title_rems, window);
    auto header = div()
                      .style([](StyleRefinement& s) {
                          s.display = ivra::Display::Flex;
                          s.flex_direction = ivra::FlexDirection::Column;
                          s.flex_grow = 0;
                          s.flex_shrink = 0;
                          s.overflow_y = ivra::Overflow::Hidden;
                          s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
                      })
                      .child(text_block(m_title, title_rems, 600, palette.fg, title_lines));
    if (m_description) {
        // Charges the title for all the lines it may take, even if its text fills fewer, plus the
        // header's 0.25 rem gap. Continuing the example, 674 - 336 - 4 leaves 334 for the
        // description.
        float below_title = header_room - float(title_lines) * title_line - 0.25f * rem;
        header = Div(std::move(header).child(text_block(*m_description, description_rems, 400, palette.fg_muted, lines_in(below_title, description_rems, window))));
    }

    // 5. Enter, from the first field only.
    Callback enter;
    if (m_on_enter) {
        // The Enter listener further down dereferences the first field's handle, so a dialog
        // without one is stopped here.
        if (!m_focus_first)
            base::fatal("a dialog that takes Enter names its field with focus_first");
        enter = (*m_on_enter)(dismiss);
    }

    // Shared by the panel and the page, so that both carry the same id, role, label and
    // description for assistive technology.
    auto panel_record = [&](Div element) {
        element = Div(std::move(element).id(m_id).role(ivra::a11y::Role::Dialog).a11y_label(m_title));
        if (m_description)
            element = Div(std::move(element).a11y_description(*m_description));
        return element;
    };

    // Filled by exactly one of the two branches below, so the entrance can dereference it
    // unchecked.
    std::optional<Div> animated;
    if (!m_full_window) {
        // 6. The floating panel.
        auto panel = panel_record(div().style([&](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.gap = { DefiniteLength::rems(GAP_REMS), DefiniteLength::rems(GAP_REMS) };
            s.size.width = Length::rems(27.5f);
            s.extras().max_size.height = Length::pixels(std::max(panel_max, 0.0f));
            pad(s, PADDING_REMS, PADDING_REMS);
            s.background = ivra::Background::solid_color(palette.overlay);
            auto& e = s.extras();
            e.corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(0.75f * theme.radius_scale));
            e.border_widths = ivra::Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
            e.border_color = palette.border;
            bool dark = theme.mode == theme::Mode::Dark;
            auto shadow = [&](float y, float blur, float alpha) {
                return ivra::BoxShadow { palette.shadow.with_alpha(alpha), { ivra::px(0), ivra::px(y) }, ivra::px(blur), ivra::px(0), false };
            };
            e.box_shadow = dark ? std::vector { shadow(4, 8, 0.30f), shadow(20, 48, 0.55f) } : std::vector { shadow(2, 4, 0.04f), shadow(16, 40, 0.14f) };
        }));
        // A press on the panel is the panel's, never the scrim's.
        panel = Div(std::move(panel).occlude().child(std::move(header)));
        // An empty body adds no child at all; an empty one would still cost the panel a second
        // gap.
        if (!m_body.empty()) {
            auto column = div().style([](StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.flex_direction = ivra::FlexDirection::Column;
                s.gap = { DefiniteLength::rems(GAP_REMS), DefiniteLength::rems(GAP_REMS) };
            });
            for (auto& element : m_body)
                column = Div(std::move(column).child(std::move(element)));
            // The body is the part that gives way: the header and footer do not shrink, while this
            // box may shrink to nothing and scrolls what no longer fits. The inner column holds
            // the gaps between the elements.
            panel = Div(std::move(panel).child(div().id(child_id(m_id, "body")).style([](StyleRefinement& s) {
                                                                                   s.min_size.height = Length::pixels(0);
                                                                                   s.flex_shrink = 1;
                                                                                   s.overflow_y = ivra::Overflow::Scroll;
                                                                               })
                                                   .child(std::move(column))));
        }
        if (footer)
            panel = Div(std::move(panel).child(std::move(*footer)));
        animated = div().style([&](StyleRefinement& s) {
                            s.display = ivra::Display::Flex;
                            s.flex_direction = ivra::FlexDirection::Column;
                            // The 4 extra pixels are for the entrance, which pads this wrapper by
                            // up to 4 at the top. Without them a panel at full height would be
                            // squeezed while it comes in.
                            s.extras().max_size.height = Length::pixels(std::max(panel_max, 0.0f) + 4);
                        })
                       .child(std::move(panel));
    } else {
        // 7. The full-window page.
        auto close = buttons::icon_button::IconButton(child_id(m_id, "close"), primitives::icon::IconKind::X, buttons::ControlSize::Medium, buttons::ButtonVariant::Ghost)
                         .tooltip(i18n::text(app, "dialog.close"))
                         .on_click(buttons::click_callback([dismiss](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*dismiss)(window, app); }));
        // Its vertical padding and bottom border are the 2 rem and 1 pixel taken off the header
        // room for a full window; change them together.
        auto bar = div().style([&](StyleRefinement& s) {
                            s.display = ivra::Display::Flex;
                            s.align_items = ivra::AlignItems::Center;
                            s.justify_content = ivra::JustifyContent::SpaceBetween;
                            s.flex_shrink = 0;
                            s.gap = { DefiniteLength::rems(1), DefiniteLength::rems(1) };
                            pad(s, 1, 1.5f);
                            s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
                            s.extras().border_color = palette.border;
                        })
                       .child(std::move(header))
                       .child(ivra::into_element(std::move(close)));
        // Growing from a basis of zero, the body takes whatever height the bar and footer leave,
        // so the footer stays at the bottom even under a short body.
        auto body = div().id(child_id(m_id, "body")).style([](StyleRefinement& s) {
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.flex_basis = Length::pixels(0);
            s.min_size.height = Length::pixels(0);
            s.overflow_y = ivra::Overflow::Scroll;
            pad(s, 1.5f, 1.5f);
        });
        for (auto& element : m_body)
            body = Div(std::move(body).child(std::move(element)));
        auto page = panel_record(div().style([&](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.size = { Length::fraction(1), Length::fraction(1) };
            s.background = ivra::Background::solid_color(palette.bg);
        }));
        page = Div(std::move(page).child(std::move(bar)).child(std::move(body)));
        if (footer) {
            // This padding and top border are what the header room sets aside for a page's footer,
            // so the two have to agree.
            page = Div(std::move(page).child(div().style([&](StyleRefinement& s) {
                                                      s.flex_shrink = 0;
                                                      pad(s, 1, 1.5f);
                                                      s.extras().border_widths.top = AbsoluteLength::pixels(1);
                                                      s.extras().border_color = palette.border;
                                                  })
                                                 .child(std::move(*footer))));
        }
        animated = std::move(page);
    }

    // 8. The entrance.
    bool full = m_full_window;
    auto entering = ivra::elements::animation::with_animation(std::move(*animated), child_id(m_id, "in"),
        ivra::elements::animation::Animation(motion::duration(200ms, app)).with_easing(motion::ease_out_cubic), [full](Div element, std::size_t, float t) {
            // The offset runs down to zero as t goes to 1: a page starts 16 pixels low and is at 8
            // when t is 0.5, a panel starts 4 low and is at 2.
            float offset = (1 - t) * (full ? 16.0f : 4.0f);
            return Div(std::move(element).opacity(t).style([full, offset](StyleRefinement& s) {
                // The page is shifted by a relative inset, which leaves its layout size alone, as
                // it already fills its parent. The panel's wrapper is pushed down by padding,
                // within the spare pixels of its maximum height.
                if (full) {
                    s.position = ivra::Position::Relative;
                    s.extras().inset.top = Length::pixels(offset);
                } else {
                    s.padding.top = DefiniteLength::pixels(offset);
                }
            }));
        });

    // 9. Escape in the bubble phase, so that what inside stops it keeps the dialog; Enter before
    // any field sees it. Both sit on the scope's container, which holds focus while no field does.
    // 10. Tab and F6 go round inside.
    auto scope = primitives::focus::FocusScope(own).trap().child(ivra::ElementBox::make(std::move(entering)));
    // The page is sized as a fraction of its parent, so the scope around it needs a full size as
    // well.
    if (full)
        scope = decltype(scope)(std::move(scope).style([](StyleRefinement& s) { s.size = { Length::fraction(1), Length::fraction(1) }; }));
    // A reference into the scope, so the listeners have to be added before the scope is moved into
    // its parent below.
    auto& reactions = scope.container().interactivity().reactions();
    reactions.key_down_listeners.emplace_back([dismiss](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
        if (phase != ivra::DispatchPhase::Bubble || event.keystroke.key != "escape")
            return;
        // Keeps this key press from going on to listeners further out, so one Escape closes one
        // dialog.
        app.stop_propagation();
        (*dismiss)(window, app);
    });
    // Also false when the owner's builder returned a null callback; no listener is added then.
    // When it is true, the check above has made sure that the first field exists.
    if (enter) {
        reactions.action_listeners.emplace_back(ivra::type_id<ulvo_input::Enter>(),
            std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
                [enter, first = *m_focus_first](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                    // The capture phase goes from the outside in, so the container meets the
                    // action before the field does.
                    if (phase != ivra::DispatchPhase::Capture)
                        return;
                    app.stop_propagation();
                    auto focused = window.focused_handle();
                    // Compares the focus at the time of the key press, not of this frame, against
                    // the captured copy of the field's handle.
                    if (focused && focused->id() == first.id())
                        (*enter)(window, app);
                }));
    }

    // 11. Over the window.
    if (!full) {
        // The scrim gets the dismiss callback only if close_on_scrim was left on, which is the
        // default.
        auto backdrop = primitives::backdrop::Backdrop(child_id(m_id, "scrim")).child(ivra::into_element(std::move(scope)));
        if (m_close_on_scrim)
            backdrop = decltype(backdrop)(std::move(backdrop).dismiss(dismiss));
        return ivra::ElementBox::make(std::move(backdrop).render(window, app));
    }
    auto viewport = window.viewport_size();
    // Gives the page a definite size to fill: the window's width, and its height less the band, so
    // 800 - 38 = 762 in the example. The height is held at zero for a window lower than the band.
    auto blocker = div()
                       .size(Length::pixels(viewport.width.value), Length::pixels(std::max(0.0f, viewport.height.value - TOP_BAND_REMS * rem)))
                       .occlude()
                       .child(ivra::into_element(std::move(scope)));
    // Starts the page just below the band. This offset and the height taken off the blocker must
    // be the same, or the page would miss the window's bottom edge.
    auto anchored = ivra::anchored().position({ ivra::px(0), ivra::px(TOP_BAND_REMS * rem) }).child(ivra::ElementBox::make(std::move(blocker)));
    return ivra::ElementBox::make(primitives::layer::raised_layer(child_id(m_id, "raised"), ivra::ElementBox::make(std::move(anchored))));
}

}
