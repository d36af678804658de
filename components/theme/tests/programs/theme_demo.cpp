// A window drawn with the library's theme on X11: the background, a row of swatches of palette
// colours, a surface panel with a line of text and the chord labels of the three keystroke
// styles. Commands switch the theme; the tests compare the screen with the palettes.
//
// Commands: dark | light | contrast | quit
// Reports: ready 0x<window> | faded <Light|Dark> (once a crossfade has written its last step)

#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "components/assets/assets.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "components/typography/kbd_combo.h"
#include "framework/elements/text.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using namespace ulvo_ivra_component;
using elements::div::Div;
using elements::div::div;
using testing::say;
using testing::TestView;

namespace {

// The palette colours the swatch row shows, left to right, 40 px square each.
constexpr std::string_view SWATCHES[] = { "surface", "sunken", "border", "border_strong", "fg", "fg_muted", "fg_subtle", "accent", "focus", "danger", "success" };

// flex_shrink is 0 so that a swatch keeps its 40 pixels whatever the row's width. Eleven of them
// take 440, which fits the 480 pixel window with the 20 pixel offset on the left.
Div swatch(Hsla color)
{
    return div().size(Length::pixels(40), Length::pixels(40)).bg(color).style([](StyleRefinement& s) { s.flex_shrink = 0; });
}

// The gap is set for both axes; the swatches pass 0 so that they touch and swatch i starts at 20 +
// 40 * i. accent, at index 7, begins at x = 300.
Div row(float gap)
{
    return div().style([gap](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Row;
        s.gap = { DefiniteLength::pixels(gap), DefiniteLength::pixels(gap) };
    });
}

ElementBox tree(Window& window, App& app)
{
    // The theme is read afresh on each call, so a tree built during a crossfade shows the palette
    // of that moment.
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto swatches = row(0);
    // child() is called on the moved row, and its result becomes the new row. A name in SWATCHES
    // that is not an interface colour stops the program in Palette::color.
    for (auto name : SWATCHES)
        swatches = Div(std::move(swatches).child(swatch(palette.color(name))));
    auto chords = div().style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.gap = { DefiniteLength::pixels(8), DefiniteLength::pixels(8) };
    });
    // The three labels show the same keystrokes, so they differ only in the style they are given.
    for (typography::keys::KeystrokeStyle style : { 0, 1, 2 })
        chords = Div(std::move(chords).child(typography::inline_::KbdCombo("secondary-shift-p cmd-k", style).render(window, app)));
    auto panel = div()
                     .bg(palette.surface)
                     .border(1, palette.border)
                     .text_color(palette.fg)
                     .style([&](StyleRefinement& s) {
                         // Absolute placement keeps the positions independent of other content:
                         // the swatches cover y 20 to 60 and the panel y 100 to 260 and x 20 to
                         // 420, so background shows between them.
                         s.position = Position::Absolute;
                         s.extras().inset.left = Length::pixels(20);
                         s.extras().inset.top = Length::pixels(100);
                         s.size = { Length::pixels(400), Length::pixels(160) };
                         s.padding = Edges<Maybe<DefiniteLength>>::all(DefiniteLength::pixels(16));
                         s.display = Display::Flex;
                         s.flex_direction = FlexDirection::Column;
                         s.gap = { DefiniteLength::pixels(12), DefiniteLength::pixels(12) };
                         s.text().font_family = theme.ui_font;
                     })
                     .child(ElementBox::make(elements::text::Text { SharedString::from_static("The quick brown fox jumps over the lazy dog.") }))
                     .child(std::move(chords));
    auto placed_swatches = std::move(swatches).style([](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(20);
        s.extras().inset.top = Length::pixels(20);
    });
    return ElementBox::make(div().size(Length::pixels(480), Length::pixels(300)).bg(palette.bg).child(std::move(placed_swatches)).child(std::move(panel)));
}

struct Demo {
    std::optional<AnyWindowHandle> main;
};

// Reports once the palette in force is the target of the theme, so the test knows the fade ended.
void watch_fade(App& app)
{
    // The lambda captures nothing and gets its context as a parameter. A capture would live in the
    // lambda object, which the suspended coroutine does not keep alive.
    app.spawn([](AsyncContext& context) -> Task<void> {
           for (;;) {
               co_await context.background_executor().timer(std::chrono::milliseconds(20));
               // Compares all 73 colours exactly, so a fade that is merely close to its end does
               // not count. If the palette is already the target, the report comes after the first
               // 20 ms wait.
               bool done = context.update([](App& app) {
                   auto const& theme = app.global<theme::Theme>();
                   return theme.palette == theme.target_palette();
               });
               if (!done)
                   continue;
               // The mode is read when the report is made, not when the command came. If a second
               // switch arrives during a fade, both watchers wait for the newer target and each
               // reports the newer mode.
               context.update([](App& app) { say(fmt::format("faded {}", app.global<theme::Theme>().mode)); });
               co_return;
           }
       })
        .detach();
}

// Sets up assets, library and window in that order, as tree() needs the Theme global as soon as
// the view is drawn. A failure at either checked step is reported and quits the app, and no ready
// line follows.
void launch(App& app, Demo& demo)
{
    app.set_asset_source(std::make_shared<AssetsSource const>());
    if (auto started = init(app); !started) {
        say("init failed: " + started.error().text());
        app.quit();
        return;
    }
    WindowOptions options;
    // The same 480 by 300 as the root element in tree(); change the two together, or the
    // background will not match the window.
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(480), px(300) } } };
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) { return TestView { [](Window& window, Context<TestView>& context) { return tree(window, context.app()); } }; });
    });
    if (!opened) {
        say(opened.error().text());
        app.quit();
        return;
    }
    demo.main = *opened;
    // ready is reported from a next-frame callback rather than straight after opening, so a test
    // that waits for it does not act before the window has reached its frame cycle.
    app.update_window(demo.main->id, [](Window& window, App&) { window.on_next_frame([](Window& window, App&) { say("ready " + testing::x11_window_id(window)); }); });
}

// Each switch comes before watch_fade(), so the watcher compares with the new target.
void command(App& app, std::string const& line)
{
    if (line == "dark") {
        theme::Theme::set_mode(theme::Mode::Dark, app);
        watch_fade(app);
    } else if (line == "light") {
        theme::Theme::set_mode(theme::Mode::Light, app);
        watch_fade(app);
    } else if (line == "contrast") {
        // The flag is written directly, so refresh() has to be called to act on it. No command
        // here turns it off again.
        app.global_mut<theme::Theme>().high_contrast = true;
        theme::Theme::refresh(app);
        watch_fade(app);
    } else {
        say("unknown " + line);
    }
}

}

int main()
{
    // launch() writes to demo through a reference, so it is declared here, where it outlives the
    // run.
    Demo demo;
    return testing::run_on_x11([&](App& app) { launch(app, demo); }, [](App& app, std::string const& line) { command(app, line); });
}
