/*
 * Tests the toaster's state and the stack drawn from it, on a fake clock in an 800 by 600 window.
 * Tests push, dismiss and hold through the fixture, which updates the toaster entity; time moves
 * when pass advances the dispatcher's clock. Results are read in three places: the toaster's
 * entries, the painted quads and sprites, and the log lines of one target. Reading the log through
 * the fixture also serves to drop earlier lines, so a later comparison sees what the step under
 * test wrote.
 */
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/feedback/toast.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::feedback::toast {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::Window;
using ulvo_ivra_component::testing::ComponentFixture;

constexpr char const* TARGET = "ulvo_ivra_component::feedback::toast";

// Comes before ComponentFixture among the bases, so the optional exists by the time the draw
// callback can read it. It is optional because the entity can be created only once the fixture has
// its App.
struct ToasterState {
    std::optional<ivra::Entity<Toaster>> toaster;
};

// A window that shows one toaster's stack over an empty page.
struct ToastFixture : ToasterState, ComponentFixture {
    ToastFixture()
        : ComponentFixture(
            [this](Window&, App&) {
                auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
                // Empty until the constructor body creates the entity; a draw before that shows
                // the bare page.
                if (toaster)
                    root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(ToastViewport(ivra::ElementId::name(ivra::SharedString::from_static("toasts")), *toaster))));
                return root;
            },
            { ivra::px(800), ivra::px(600) })
    {
        toaster = update([](App& app) { return app.new_entity<Toaster>([](auto&) { return Toaster {}; }); });
        // The owner draws again whenever its toaster changes, as the window's root does.
        update([&](App& app) { app.observe_detached(*toaster, root->entity_id()); });
        // The cards show whole at once; the exit still waits for its millisecond.
        reduce_motion();
        // Draws the stack for the first time, now that the toaster exists and reduced motion is
        // set. The logs written during this setup are then discarded, so tests can compare whole
        // lists of lines.
        redraw();
        ivra::testing::take_logs();
    }
    // Lets time pass once the work queued so far has run, so timers count from now.
    void pass(ivra::platform::Duration by)
    {
        // Queued work may still have to start its timers, and a timer started after the clock
        // moved would fire late by that amount. The second run lets the tasks that have just come
        // due finish, and a frame is drawn if they asked for one.
        app.dispatcher->run_until_parked();
        app.dispatcher->advance_clock(by);
        app.dispatcher->run_until_parked();
        if (platform_window().frame_requested())
            frame();
    }
    // Draws a frame after the push, so a toast added this way has been painted before the test
    // goes on. The burst test pushes directly on the toaster to avoid that.
    std::uint64_t push(Toast toast)
    {
        auto id = update([&](App& app) { return app.update_entity(*toaster, [&](Toaster& state, ivra::Context<Toaster>& cx) { return state.push(std::move(toast), cx); }); });
        frame();
        return id;
    }
    void dismiss(std::uint64_t id)
    {
        update([&](App& app) { app.update_entity(*toaster, [&](Toaster& state, ivra::Context<Toaster>& cx) { state.dismiss(id, cx); }); });
    }
    void hold(bool on)
    {
        update([&](App& app) { app.update_entity(*toaster, [&](Toaster& state, ivra::Context<Toaster>& cx) { state.set_held(on, cx); }); });
    }
    // The lambda states its return type because a deduced one would drop the reference and return
    // a copy of the toaster.
    Toaster const& state()
    {
        return update([&](App& app) -> Toaster const& { return app.read(*toaster); });
    }
    // Toasts still on show, in the order of the entries. A dismissed toast drops out of this list
    // at once but stays in all() until its exit delay has passed.
    std::vector<std::uint64_t> live()
    {
        std::vector<std::uint64_t> ids;
        for (auto const& entry : state().entries)
            if (!entry.leaving)
                ids.push_back(entry.id);
        return ids;
    }
    std::vector<std::uint64_t> all()
    {
        std::vector<std::uint64_t> ids;
        for (auto const& entry : state().entries)
            ids.push_back(entry.id);
        return ids;
    }
    // Points into the toaster's own entries, or is null for an id that has been removed. Use it
    // before the toaster changes again.
    ToastEntry const* entry(std::uint64_t id)
    {
        for (auto const& e : state().entries)
            if (e.id == id)
                return &e;
        return nullptr;
    }
    // The card of a toast: the surface-coloured quad of the stack's width.
    std::vector<ivra::scene::Quad> cards()
    {
        std::vector<ivra::scene::Quad> found;
        // The width is 22.5 * 16 = 360 px. The colour must match with its alpha, so a card that is
        // partly faded is not found.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.surface && quad.bounds.size.width == 22.5f * 16)
                found.push_back(quad);
        return found;
    }
};

// Sets the message and the duration and leaves the other fields at their defaults. The text is
// copied into a string first, so the toast does not depend on the caller's buffer.
Toast plain(char const* message, std::optional<ivra::platform::Duration> duration = std::nullopt)
{
    Toast toast;
    toast.message = ivra::SharedString(std::string(message));
    toast.duration = duration;
    return toast;
}

TEST(Toaster, AFifthLiveToastPushesOutTheOldestAndLeavingOnesDoNotCount)
{
    ToastFixture fx;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(fx.push(plain("saved")));
    // Leaves three live toasts, so the next push brings the count to four without pushing one out.
    // The push after that makes five, and ids[1], by then the oldest live one, has to go.
    fx.dismiss(ids[0]);
    ids.push_back(fx.push(plain("saved")));
    EXPECT_EQ(fx.live(), (std::vector<std::uint64_t> { ids[1], ids[2], ids[3], ids[4] })) << "the leaving first one made room";
    ids.push_back(fx.push(plain("saved")));
    EXPECT_EQ(fx.live(), (std::vector<std::uint64_t> { ids[2], ids[3], ids[4], ids[5] })) << "the sixth pushed out the oldest live one";
    // Long enough for the exits of ids[0] and ids[1] to end, after which all() and live() agree.
    fx.pass(200ms);
    EXPECT_EQ(fx.all(), (std::vector<std::uint64_t> { ids[2], ids[3], ids[4], ids[5] })) << "leaving ones go after their exit";
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), ids.size()) << "ids never repeat";
    // Dismissing an id that has already been removed is allowed: it changes nothing here but the
    // log.
    fx.dismiss(ids[0]);
    auto lines = fx.logs(TARGET);
    EXPECT_EQ(lines.back(), "DEBUG toast " + std::to_string(ids[0]) + ": already gone");
}

// Follows one 5 s toast: 1 s passes, it is held for 2 s with 4 s remaining, and after the release
// it lives for exactly those 4 s.
TEST(Toaster, HoldingKeepsTheRemainingTimeAndTheBarRestartsWhereItStood)
{
    ToastFixture fx;
    Toast toast = plain("Row deleted", 5s);
    int undone = 0;
    toast.undo = std::make_shared<std::function<void(Window&, App&)> const>([&](Window&, App&) { ++undone; });
    auto id = fx.push(std::move(toast));
    fx.pass(1s);
    fx.logs(TARGET);
    fx.hold(true);
    fx.hold(true);
    EXPECT_EQ(fx.logs(TARGET), std::vector<std::string> { "DEBUG toasts: held" }) << "a second hold logs nothing";
    fx.pass(2s);
    EXPECT_EQ(fx.live(), std::vector<std::uint64_t> { id }) << "held: the timer does not run";
    EXPECT_EQ(fx.entry(id)->remaining, 4s);
    fx.hold(false);
    // A changed generation gives the bar a new animation key. Under the old key the animation
    // would carry on instead of starting again from the remaining share.
    EXPECT_EQ(fx.entry(id)->generation, 2u) << "the bar animates as left-2";
    fx.frame();
    auto cards = fx.cards();
    ASSERT_EQ(cards.size(), 1u);
    ivra::scene::Quad const* bar = nullptr;
    for (auto const& quad : fx.scene().quads())
        if (quad.background.solid == fx.theme().palette.border_strong)
            bar = &quad;
    ASSERT_TRUE(bar) << "the countdown bar";
    // The track is 360 - 24 - 2 = 334 px. With 4 s of 5 s left, the bar should start at 0.8 * 334
    // = 267.2 px.
    float track = cards[0].bounds.size.width - 2 * 12 - 2;
    EXPECT_NEAR(bar->bounds.size.width, 0.8f * track, 1.5f) << "starts again at 0.8";
    // Stops one millisecond short of the deadline, so the two checks together pin the end to the
    // exact moment.
    fx.pass(3999ms);
    EXPECT_EQ(fx.live(), std::vector<std::uint64_t> { id });
    fx.pass(1ms);
    EXPECT_EQ(fx.live(), std::vector<std::uint64_t> {}) << "gone 4 s after the resume";
    // Running out of time must not count as pressing Undo.
    EXPECT_EQ(undone, 0);
}

TEST(Toaster, PressesWhileLeavingOnlyLogAndTheLastRemovalClearsTheHold)
{
    ToastFixture fx;
    int undone = 0;
    Toast toast = plain("Sheet deleted");
    toast.undo = std::make_shared<std::function<void(Window&, App&)> const>([&](Window&, App&) { ++undone; });
    auto id = fx.push(std::move(toast));
    fx.frame();
    fx.settles();
    auto cards = fx.cards();
    ASSERT_EQ(cards.size(), 1u);
    // The Undo button: a secondary button, in the card's own colour but narrower.
    ivra::scene::Quad const* undo = nullptr;
    // The width limits keep out the card, which has the same colour but is 360 px wide.
    for (auto const& quad : fx.scene().quads())
        if (quad.background.solid == fx.theme().palette.surface && quad.bounds.size.width > 20 && quad.bounds.size.width < 120)
            undo = &quad;
    ASSERT_TRUE(undo);
    float undo_x = undo->bounds.origin.x + undo->bounds.size.width / 2;
    float y = undo->bounds.origin.y + undo->bounds.size.height / 2;
    // One click does three things: it calls the handler, makes the toast start leaving, and leaves
    // the pointer over the stack, which sets the hold.
    fx.click(undo_x, y);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(fx.state().held) << "the pointer rests on the stack";
    fx.logs(TARGET);
    fx.click(undo_x, y);
    EXPECT_EQ(undone, 1) << "no second call while it leaves";
    auto lines = fx.logs(TARGET);
    // Searches for the line instead of comparing the whole list, so other lines from the same
    // click do not matter.
    EXPECT_NE(std::ranges::find(lines, "DEBUG toast " + std::to_string(id) + ": pressed while leaving"), lines.end());
    fx.pass(200ms);
    EXPECT_TRUE(fx.state().entries.empty());
    // The pointer has not moved away, so the removal itself must end the hold. If it lasted, the
    // next toast's timer would not run.
    EXPECT_FALSE(fx.state().held) << "the last removal clears the hold";
}

TEST(Toaster, LogsEachPushWithItsTone)
{
    ToastFixture fx;
    fx.push(plain("one"));
    fx.push(plain("two"));
    Toast warning = plain("disk almost full", 5s);
    warning.tone = Tone::Warning;
    fx.push(std::move(warning));
    auto lines = fx.logs(TARGET);
    // Ids count from 1 in a fresh toaster. A toast without a tone is logged as None, and a set
    // tone is wrapped in Some.
    EXPECT_EQ(lines, (std::vector<std::string> { "INFO toast 1: None", "INFO toast 2: None", "INFO toast 3: Some(Warning)" }));
}

TEST(ToastViewport, LongMessagesWrapInsideTheCardAndTheStackSitsInTheCorner)
{
    std::string message;
    while (message.size() < 10000)
        message += "the file could not be written ";
    std::string path = "/home/someone/";
    while (path.size() < 300)
        path += "deeply/nested/";
    // Two extremes go through the same checks: a message of at least 10000 bytes with a path of at
    // least 300, and short right-to-left text, which must not push glyphs past the card's left
    // edge.
    for (auto const& [text, detail] : { std::pair { message, path }, std::pair { std::string("שלום עולם مرحبا بالعالم"), std::string("مرحبا") } }) {
        ToastFixture fx;
        Toast toast = plain(text.c_str());
        toast.detail = ivra::SharedString(detail);
        toast.tone = Tone::Danger;
        fx.push(std::move(toast));
        fx.settles();
        auto cards = fx.cards();
        ASSERT_EQ(cards.size(), 1u);
        auto const& card = cards[0].bounds;
        EXPECT_FLOAT_EQ(card.origin.x + card.size.width, 800 - 24) << "24 px from the right edge";
        EXPECT_FLOAT_EQ(card.origin.y + card.size.height, 600 - 24) << "24 px from the bottom edge";
        EXPECT_GE(card.origin.y, 0) << "six lines at most keep the card in the window";
        for (auto const& sprite : fx.scene().monochrome_sprites()) {
            // Checks the glyphs of message and detail alike; the right side gets half a pixel of
            // slack.
            EXPECT_GE(sprite.bounds.origin.x, card.origin.x);
            EXPECT_LE(sprite.bounds.origin.x + sprite.bounds.size.width, card.origin.x + card.size.width + 0.5f) << "no glyph outside the card";
        }
    }
}

TEST(ToastViewport, DrawsTheExitOfAShownToastButNotOfOneNoFrameEverDrew)
{
    ToastFixture fx;
    // Cards drawn at all, at any opacity above none: one entering starts invisible, one leaving
    // starts whole.
    auto drawn = [&] {
        auto surface = fx.theme().palette.surface;
        // Compares hue, saturation and lightness but not alpha, unlike cards(), so that a card
        // halfway through its fade still counts.
        return std::ranges::count_if(fx.scene().quads(), [&](auto const& quad) {
            auto fill = quad.background.solid;
            return quad.bounds.size.width == 22.5f * 16 && fill.h == surface.h && fill.s == surface.s && fill.l == surface.l && fill.a > 0;
        });
    };
    for (int i = 0; i < 4; ++i)
        fx.push(plain("saved"));
    fx.settles();
    ASSERT_EQ(drawn(), 4);

    // Six in one update push out the four shown and the first two of their own.
    fx.update([&](App& app) {
        app.update_entity(*fx.toaster, [](Toaster& state, ivra::Context<Toaster>& cx) {
            // All six pushes happen inside one update, so no frame comes between them. The first
            // four push out the toasts on show; the fifth and sixth push out the first and second
            // of the burst.
            for (int i = 0; i < 6; ++i)
                state.push(plain("burst"), cx);
        });
    });
    fx.frame();
    EXPECT_EQ(fx.live().size(), 4u);
    EXPECT_EQ(fx.all().size(), 10u) << "all six leaving ones are kept until their exit delay";
    // The four entering cards are still invisible in this frame and do not count, so the four
    // found are the ones leaving. Drawing exits for the two unseen toasts would make it six.
    EXPECT_EQ(drawn(), 4) << "the four shown before play their exit; the two no frame drew do not";
    fx.settles();
    EXPECT_EQ(fx.all().size(), 4u);
    // By now the exits are over and the four newcomers are visible, so the count is again four but
    // for different cards.
    EXPECT_EQ(drawn(), 4) << "the four new ones";
}

}
}
