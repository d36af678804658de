/*
 * Keeps a stack of timed notices and draws it. A pushed toast becomes an entry whose countdown
 * runs in the coroutine `after`; when that wakes, the entry is dismissed, which only marks it as
 * leaving and starts a second `after` that erases it once the exit animation has had its time.
 * Hovering the stack pauses the countdowns and leaving it resumes them with the time that was
 * left. Rendering copies the entries, draws one card for each, and feeds presses and hover back
 * into the same Toaster. Timers and press handlers refer to a toast by id, not by pointer, because
 * entries move within their vector.
 */
#include "components/feedback/toast.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/buttons/icon_button.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/icon.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "framework/app/async_context.h"
#include "framework/element/anchored_element.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::feedback {

// The switch has no default, so a compiler can warn when a new Tone is left out. The return after
// it covers a value outside the four enumerators, which a cast can produce.
std::string_view tone_name(Tone tone)
{
    switch (tone) {
    case Tone::Info:
        return "Info";
    case Tone::Success:
        return "Success";
    case Tone::Warning:
        return "Warning";
    case Tone::Danger:
        return "Danger";
    }
    return "Info";
}

}

namespace ulvo_ivra_component::feedback::toast {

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

// The limit applies to each text block, not to the card: message and detail may take six lines
// each, so up to twelve together.
constexpr std::size_t MOST_LINES = 6;
// Between two cards of the stack.
constexpr float GAP_REMS = 0.5f;

// Waits, then either starts the exit (remove false) or erases the entry (remove true). The
// parameters are taken by value so that they live in the coroutine frame across the wait. The weak
// handle keeps a pending timer from holding the toaster alive; if the toaster is gone by then, the
// update fails and is only logged.
ivra::Task<void> after(ivra::WeakEntity<Toaster> toaster, std::uint64_t id, ivra::platform::Duration wait, bool remove, ivra::AsyncContext cx)
{
    co_await cx.foreground_executor().timer(wait);
    auto done = cx.update_entity(toaster, [&](Toaster& state, ivra::Context<Toaster>& context) {
        if (!remove) {
            state.dismiss(id, context);
            return;
        }
        std::erase_if(state.entries, [&](ToastEntry const& entry) { return entry.id == id; });
        // An empty stack is drawn as a bare div without a hover listener, so no set_held(false)
        // can come from it any more. Without this reset, toasts pushed later would start paused
        // and stay so.
        if (state.entries.empty())
            state.held = false;
        context.notify();
    });
    if (!done)
        LOG_ERROR(LOG_TARGET, "toast {}: the toaster went first: {}", id, done.error().message());
}

// Formats the tone for the log line of push: Some(Warning) for a set tone, None for an absent one.
std::string push_line(std::optional<Tone> tone)
{
    return tone ? "Some(" + std::string(tone_name(*tone)) + ")" : "None";
}

}

// Used by the press handler to ignore buttons on a card that is already animating out, and also
// false for an id that has been erased.
bool Toaster::live(std::uint64_t id) const
{
    return std::ranges::any_of(entries, [&](ToastEntry const& entry) { return entry.id == id && !entry.leaving; });
}

// Adds the toast as the newest entry and returns the id that dismiss and live expect. The log line
// and the remaining time read the toast before it is moved into the entry, so both must stay above
// that move.
std::uint64_t Toaster::push(Toast toast, ivra::Context<Toaster>& cx)
{
    std::uint64_t id = next_id++;
    LOG_INFO(LOG_TARGET, "toast {}: {}", id, push_line(toast.tone));
    ToastEntry entry;
    // A toast without a duration gets zero here, but the value goes unused: start_timer returns
    // early for it and no countdown bar is drawn.
    entry.remaining = toast.duration.value_or(ivra::platform::Duration::zero());
    entry.toast = std::move(toast);
    entry.id = id;
    // Starting the timer before the entry is stored is fine, since the coroutine is given the id
    // and not the entry's address. While the stack is held the timer is left out; set_held(false)
    // starts it later with the full duration.
    if (!held)
        start_timer(entry, cx);
    entries.push_back(std::move(entry));
    std::vector<std::uint64_t> shown;
    // Entries are in push order, so the front of this list is the oldest toast that is not yet
    // leaving.
    for (auto const& e : entries)
        if (!e.leaving)
            shown.push_back(e.id);
    // One push adds one live toast, so dismissing one is enough to get back to the limit. With 4
    // live toasts 1 to 4, pushing 5 makes toast 1 leave; it stays in entries until its exit delay
    // has run, so entries can be longer than the limit.
    if (shown.size() > LIVE_LIMIT)
        dismiss(shown.front(), cx);
    cx.notify();
    return id;
}

// Starts or resumes the countdown with entry.remaining, which is the whole duration at first and
// the rest of it after a pause. A toast without a duration returns early and so never gets a
// started time.
void Toaster::start_timer(ToastEntry& entry, ivra::Context<Toaster>& cx)
{
    if (!entry.toast.duration)
        return;
    ivra::App& app = cx.app();
    entry.started = app.foreground_executor().now();
    // The number is part of the countdown animation's element id in render. Raising it at each
    // start makes the bar begin a fresh animation from the time left instead of carrying on with
    // the earlier one.
    ++entry.generation;
    entry.timer = app.foreground_executor().spawn(after(cx.weak_entity(), entry.id, entry.remaining, false, app.to_async()));
}

// Begins the exit; the erasing follows in `after`. It can be called repeatedly or with an unknown
// id: only an entry that is not yet leaving matches, so a second call cannot restart the exit
// delay.
void Toaster::dismiss(std::uint64_t id, ivra::Context<Toaster>& cx)
{
    auto entry = std::ranges::find_if(entries, [&](ToastEntry const& e) { return e.id == id && !e.leaving; });
    if (entry == entries.end()) {
        LOG_DEBUG(LOG_TARGET, "toast {}: already gone", id);
        return;
    }
    LOG_INFO(LOG_TARGET, "toast {}: dismissed", id);
    entry->leaving = true;
    ivra::App& app = cx.app();
    // This has to match the 200ms of the "out" animation in render. A shorter delay would erase
    // the card in mid-animation, a longer one would leave a collapsed card in the stack.
    auto delay = motion::duration(200ms, app);
    entry->timer = app.foreground_executor().spawn(after(cx.weak_entity(), id, delay, true, app.to_async()));
    cx.notify();
}

// Pausing stores the unused time of each countdown and cancels its timer; resuming starts new
// timers with what was stored. For example, a 5 s toast held after 2 s keeps 3 s, and gets those 3
// s in full however long the hold lasted.
void Toaster::set_held(bool hold, ivra::Context<Toaster>& cx)
{
    if (held == hold)
        return;
    held = hold;
    LOG_DEBUG(LOG_TARGET, "toasts: {}", hold ? "held" : "running");
    auto now = cx.app().foreground_executor().now();
    for (auto& entry : entries) {
        // A card on its way out keeps its timer, which is now the exit delay. Cancelling that
        // would leave the entry in the list for good.
        if (entry.leaving)
            continue;
        if (hold) {
            // No started time means there is nothing to pause, as with a toast that has no
            // duration.
            if (!entry.started)
                continue;
            auto ran = std::chrono::duration_cast<ivra::platform::Duration>(now - *entry.started);
            // The clamp keeps the rest from going negative when the pause comes after the time was
            // up but before the timer's callback ran. Such a toast is dismissed soon after the
            // hold ends.
            entry.remaining = ran >= entry.remaining ? ivra::platform::Duration::zero() : entry.remaining - ran;
            entry.started.reset();
            entry.timer.reset();
        } else {
            // This also gives toasts pushed during the hold their first timer.
            start_timer(entry, cx);
        }
    }
    cx.notify();
}

namespace {

struct ToneLook {
    primitives::icon::IconKind icon;
    ivra::Hsla colour;
    ivra::a11y::Role role;
};

// A toast without a tone gets the look of Info, but render draws the icon only when a tone is set,
// so for it only the role counts. Warning and Danger use the Alert role, the others the quieter
// Status.
ToneLook tone_look(std::optional<Tone> tone, theme::Palette const& palette)
{
    if (!tone)
        return { primitives::icon::IconKind::Info, palette.info, ivra::a11y::Role::Status };
    switch (*tone) {
    case Tone::Info:
        return { primitives::icon::IconKind::Info, palette.info, ivra::a11y::Role::Status };
    case Tone::Success:
        return { primitives::icon::IconKind::CircleCheck, palette.success, ivra::a11y::Role::Status };
    case Tone::Warning:
        return { primitives::icon::IconKind::TriangleAlert, palette.warning, ivra::a11y::Role::Alert };
    case Tone::Danger:
        return { primitives::icon::IconKind::CircleAlert, palette.danger, ivra::a11y::Role::Alert };
    }
    return { primitives::icon::IconKind::Info, palette.info, ivra::a11y::Role::Status };
}

// A wrapped line of the card, broken inside words too long for it and cut after six lines.
Div card_text(SharedString text, ivra::Hsla colour, float weight)
{
    return div()
        .style([&](StyleRefinement& s) {
            // A minimum width of zero allows the block to become narrower than its content, so
            // that long text wraps instead of widening the card.
            s.min_size.width = Length::pixels(0);
            auto& t = s.text();
            t.color = colour;
            t.font_weight = weight;
            t.line_clamp = std::uint32_t(MOST_LINES);
            t.text_overflow = ivra::TextOverflow { 0, SharedString::from_static("…") };
        })
        .child(ivra::elements::text::Text { std::move(text) });
}

// One press handler for Undo, the action and the close button: nothing once the toast is leaving.
buttons::ClickCallback press(ivra::Entity<Toaster> toaster, std::uint64_t id, Handler handler)
{
    return buttons::click_callback([toaster = std::move(toaster), id, handler = std::move(handler)](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
        // The check is made at the time of the press, not when the card was built, so a second
        // click during the exit cannot run Undo or the action twice.
        if (!app.read(toaster).live(id)) {
            LOG_DEBUG(LOG_TARGET, "toast {}: pressed while leaving", id);
            return;
        }
        // The handler runs before the toast is dismissed. If it dismisses the same toast itself,
        // the dismiss below finds no live entry and does nothing.
        if (handler)
            (*handler)(window, app);
        app.update_entity(toaster, [&](Toaster& state, ivra::Context<Toaster>& cx) { state.dismiss(id, cx); });
    });
}

}

ElementBox ToastViewport::render(ivra::Window& window, ivra::App& app) &&
{
    // Copied out first: the keyed states made below may move the toaster in the entity store.
    struct Shown {
        std::uint64_t id;
        Toast toast;
        ivra::platform::Duration remaining;
        bool running;
        std::uint64_t generation;
        bool leaving;
    };
    std::vector<Shown> shown;
    for (auto const& entry : app.read(m_toaster).entries)
        shown.push_back({ entry.id, entry.toast, entry.remaining, entry.started.has_value(), entry.generation, entry.leaving });
    // The element keeps its id even when there is nothing to show, but has no layer, size or hover
    // listener.
    if (shown.empty())
        return ElementBox::make(div().id(m_id));

    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    bool dark = theme.mode == theme::Mode::Dark;

    auto stack = div()
                     .id(m_id)
                     .occlude()
                     .style([](StyleRefinement& s) {
                         s.display = ivra::Display::Flex;
                         s.flex_direction = ivra::FlexDirection::Column;
                         s.size.width = Length::rems(22.5f);
                     })
                     .on_hover([toaster = m_toaster](bool hovered, ivra::Window&, ivra::App& app) {
                         // The listener sits on the whole stack, so hovering one card pauses the
                         // countdowns of all of them.
                         app.update_entity(toaster, [&](Toaster& state, ivra::Context<Toaster>& cx) { state.set_held(hovered, cx); });
                     });

    for (auto const& entry : shown) {
        // Built from the toast's id rather than its position, so the stored height and the running
        // animations stay with the card when an older one above it is erased.
        ElementId card_id = ElementId::named_child(m_id, SharedString("toast-" + std::to_string(entry.id)));
        auto look = tone_look(entry.toast.tone, palette);
        // Zero means not measured yet. The canvas added to the card below writes the real height,
        // which is then used from the next frame on.
        auto height = ivra::use_keyed_state<float>(window, ElementId::named_child(card_id, SharedString::from_static("height")), app, 0.0f);
        float measured = app.read(height);
        // Pushed out before any frame drew it, a toast was never seen and has nothing to shrink
        // from: a burst of pushes would otherwise lay out every card it pushed out.
        if (entry.leaving && measured <= 0)
            continue;

        // The label joins both texts, so that assistive technology gets message and detail as one
        // announcement.
        std::string spoken(entry.toast.message.view());
        if (entry.toast.detail)
            spoken += "\n" + std::string(entry.toast.detail->view());
        auto card = div()
                        .id(card_id)
                        .role(look.role)
                        .a11y_label(SharedString(std::move(spoken)))
                        .style([&](StyleRefinement& s) {
                            // Makes the card the reference box for the absolutely positioned
                            // countdown bar and measuring canvas.
                            s.position = ivra::Position::Relative;
                            s.display = ivra::Display::Flex;
                            s.flex_direction = ivra::FlexDirection::Row;
                            s.align_items = ivra::AlignItems::Center;
                            // The card must keep its natural height while the wrapper around it
                            // shrinks, since that height is what gets measured.
                            s.flex_shrink = 0;
                            s.padding.top = s.padding.bottom = s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
                            s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
                            s.background = ivra::Background::solid_color(palette.surface);
                            auto& e = s.extras();
                            e.corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(8.0f / 16 * theme.radius_scale));
                            e.border_widths = ivra::Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
                            e.border_color = palette.border;
                            auto shadow = [&](float y, float blur, float alpha) {
                                return ivra::BoxShadow { palette.shadow.with_alpha(alpha), { ivra::px(0), ivra::px(y) }, ivra::px(blur), ivra::px(0), false };
                            };
                            e.box_shadow = dark ? std::vector { shadow(2, 4, 0.3f), shadow(8, 24, 0.45f) } : std::vector { shadow(1, 2, 0.04f), shadow(6, 16, 0.08f) };
                            s.text().font_size = AbsoluteLength::rems(12.0f / 16 * theme.text_scale);
                        });
        if (entry.toast.tone)
            card = Div(std::move(card).child(ivra::into_element(primitives::icon::Icon(look.icon).color(look.colour).unchecked())));
        auto column = div()
                          .style([](StyleRefinement& s) {
                              s.display = ivra::Display::Flex;
                              s.flex_direction = ivra::FlexDirection::Column;
                              s.flex_grow = 1;
                              s.flex_shrink = 1;
                              // With a basis of zero and a grow factor of one, the text column
                              // takes whatever width the icon and buttons leave.
                              s.flex_basis = Length::pixels(0);
                              s.min_size.width = Length::pixels(0);
                              s.gap = { DefiniteLength::rems(0.125f), DefiniteLength::rems(0.125f) };
                          })
                          .child(card_text(entry.toast.message, palette.fg, 500));
        if (entry.toast.detail)
            column = Div(std::move(column).child(card_text(*entry.toast.detail, palette.fg_muted, 400)));
        card = Div(std::move(card).child(std::move(column)));
        if (entry.toast.undo) {
            card = Div(std::move(card).child(ivra::into_element(buttons::button::Button(ElementId::named_child(card_id, SharedString::from_static("undo")), SharedString::from_static("Undo"), buttons::ButtonVariant::Secondary)
                                                                    .size(buttons::ControlSize::Small)
                                                                    .on_click(press(m_toaster, entry.id, entry.toast.undo)))));
        }
        if (entry.toast.action) {
            card = Div(std::move(card).child(ivra::into_element(buttons::button::Button(ElementId::named_child(card_id, SharedString::from_static("action")), entry.toast.action->first, buttons::ButtonVariant::Secondary)
                                                                    .size(buttons::ControlSize::Small)
                                                                    .on_click(press(m_toaster, entry.id, entry.toast.action->second)))));
        }
        card = Div(std::move(card).child(ivra::into_element(buttons::icon_button::IconButton(ElementId::named_child(card_id, SharedString::from_static("close")), primitives::icon::IconKind::X, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                                                                .on_click(press(m_toaster, entry.id, nullptr)))));

        // The countdown, only where there is something to undo in time.
        if (entry.toast.duration && entry.toast.undo && entry.toast.duration->count() > 0) {
            double total = std::chrono::duration<double>(*entry.toast.duration).count();
            // The share of time left when the countdown last started or paused: 3 s of a 5 s toast
            // gives 0.6.
            float fraction = float(std::chrono::duration<double>(entry.remaining).count() / total);
            auto fill = div().style([&](StyleRefinement& s) {
                s.size = { Length::fraction(fraction), Length::fraction(1) };
                s.background = ivra::Background::solid_color(palette.border_strong);
            });
            ElementBox bar = ElementBox::make(std::move(fill));
            // While running, the bar shrinks from that share to nothing over the remaining time;
            // held, it stays as the plain fill at that share. The easing is linear so that its
            // width follows real time: from 0.6, the bar is at 0.3 halfway through.
            if (entry.running) {
                auto running = ivra::elements::animation::with_animation(div().style([&](StyleRefinement& s) {
                    s.size = { Length::fraction(fraction), Length::fraction(1) };
                    s.background = ivra::Background::solid_color(palette.border_strong);
                }),
                    ElementId::named_child(card_id, SharedString("left-" + std::to_string(entry.generation))),
                    ivra::elements::animation::Animation(entry.remaining).with_easing([](float t) { return t; }), [fraction](Div element, std::size_t, float t) {
                        return Div(std::move(element).style([&](StyleRefinement& s) { s.size.width = Length::fraction(fraction * (1 - t)); }));
                    });
                bar = ElementBox::make(std::move(running));
            }
            // Absolute positioning keeps the bar out of the row's layout, so it adds nothing to
            // the card's height.
            card = Div(std::move(card).child(div()
                                                 .style([](StyleRefinement& s) {
                                                     s.position = ivra::Position::Absolute;
                                                     auto& inset = s.extras().inset;
                                                     inset.left = inset.right = Length::rems(0.75f);
                                                     inset.bottom = Length::rems(0.25f);
                                                     s.size.height = Length::rems(0.125f);
                                                 })
                                                 .child(std::move(bar))));
        }

        // The card's own height, measured each frame, drives the growing and shrinking wrapper.
        ivra::elements::canvas::Canvas<void> measure([height](ivra::Bounds<ivra::Pixels> bounds, ivra::Window&, ivra::App& app) {
            // Notifying only on a change matters: each notification asks for another frame, and
            // each frame measures again.
            if (app.read(height) != bounds.size.height.value)
                app.update_entity(height, [&](float& value, ivra::Context<float>& cx) {
                    value = bounds.size.height.value;
                    cx.notify();
                });
        },
            nullptr);
        measure.style().position = ivra::Position::Absolute;
        measure.style().extras().inset.top = measure.style().extras().inset.left = Length::pixels(0);
        measure.style().size = { Length::fraction(1), Length::fraction(1) };
        card = Div(std::move(card).child(ElementBox::make(std::move(measure))));

        bool leaving = entry.leaving;
        auto wrapper = div()
                           .style([](StyleRefinement& s) {
                               s.flex_shrink = 0;
                               // Clips the card while the wrapper is shorter than it, which is
                               // what makes it appear to grow or shrink.
                               s.overflow_y = ivra::Overflow::Hidden;
                               // The gap belongs to the wrapper instead of the column, so it
                               // collapses together with a leaving card and the neighbours do not
                               // jump when the entry is erased.
                               s.padding.top = DefiniteLength::rems(GAP_REMS);
                           })
                           .child(std::move(card));
        auto animation = ivra::elements::animation::Animation(motion::duration(leaving ? 200ms : 320ms, app)).with_easing(leaving ? motion::ease_in_out_cubic : motion::ease_out_cubic);
        // The id changes from "in" to "out" when the toast starts leaving, which starts a new
        // animation; redraws in between keep the id and so do not replay it.
        auto moving = ivra::elements::animation::with_animation(std::move(wrapper), ElementId::named_child(card_id, SharedString::from_static(leaving ? "out" : "in")), std::move(animation),
            [leaving, measured, gap = GAP_REMS * window.rem_size().value](Div element, std::size_t, float t) {
                // p is how far the card is shown, from 0 to 1. With a gap of 8 px and a measured
                // height of 60 px, p = 0.5 gives 8 + 30 = 38 px on entering and 68 × 0.5 = 34 px
                // on leaving. At p = 1 no height is set, so a settled card follows its content.
                float p = leaving ? 1 - t : t;
                return Div(std::move(element).opacity(p).style([&](StyleRefinement& s) {
                    // An entering card grows below its gap, so the frame after the one that
                    // measured it already shows the card's top; grown with the gap, the wrapper
                    // stayed within the gap for two frames and the card was clipped away.
                    if (measured > 0 && p < 1)
                        s.size.height = Length::pixels(leaving ? (measured + gap) * p : gap + measured * p);
                }));
            });
        stack = Div(std::move(stack).child(ElementBox::make(std::move(moving))));
    }

    auto viewport = window.viewport_size();
    // Anchoring the bottom-right corner 24 px inside the window makes the stack grow upwards, with
    // the newest toast lowest.
    auto anchored = ivra::anchored()
                        .position({ viewport.width - ivra::px(24), viewport.height - ivra::px(24) })
                        .anchor(ivra::OverlayAnchor::BottomRight)
                        .child(ElementBox::make(std::move(stack)));
    return ElementBox::make(primitives::layer::raised_layer(ElementId::named_child(m_id, SharedString::from_static("raised")), ElementBox::make(std::move(anchored))));
}

}
