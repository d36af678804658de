/*
 * Tests the way from a colors.toml to the app's colours in three stages: parsing the text,
 * building a palette from it, and loading or following a folder on disk. The palette is checked
 * against a Python script that reckons the same slots on its own. The folder tests stack three
 * helpers: one lays out themes behind a link, one runs an app with the needed globals, and one
 * adds the live watch. Most checks compare whole log lines, and reading the log empties it, so the
 * order of reads matters. The watch tests use two clocks: real time for the file events, and a
 * manual one for the timers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "base/testing/files.h"
#include "components/theme/theme.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/window_fixture.h"
#include "ui/settings/current.h"
#include "ui/theme/omarchy_colors.h"
#include "ui/theme/omarchy_watch.h"
#include "ui/theme/theme.h"

namespace ulvo_ui::theme {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using omarchy::build_palette;
using omarchy::parse_omarchy_colors;
using ulvo_ivra_component::theme::from_rgb;
using ulvo_ivra_component::theme::Palette;
using ulvo_ivra_component::theme::Theme;

// Gives a text in both cases, so a parse that wrongly succeeds shows up as "(parsed)" in the
// failed comparison.
std::string error_of(base::Result<omarchy::OmarchyColors> const& parsed)
{
    return parsed ? "(parsed)" : parsed.error().text();
}

// Takes the whole log, so lines that do not match are gone as well and a second call sees only
// what was logged since. The part is matched against the full line, level and target included.
std::vector<std::string> lines_with(std::string const& part)
{
    std::vector<std::string> found;
    for (auto& line : ivra::testing::take_logs())
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(ParseOmarchyColors, ReadsKeysQuotesAndModesAndNamesWhatItRefuses)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    // An empty error means the parse must succeed. The background and the mode are compared only
    // then, so the refused cases carry 0 and false as fillers.
    struct Case {
        char const* what;
        std::string text;
        bool light_mode_file;
        // The background's 0xRRGGBB and the mode, or the error.
        std::uint32_t background;
        bool dark;
        std::string error;
        std::vector<std::string> warned;
    };
    std::string const fg = "foreground = \"#c0caf5\"\n";
    // Each row changes one thing against a small valid theme. Where no mode key, theme_type or
    // light.mode is given, the background alone decides: #7F7F7F counts as dark and #808080, one
    // step up, as light. A skipped line only warns and parsing goes on, but a colour key with a
    // bad value refuses the whole text.
    for (auto const& c : std::initializer_list<Case> {
             { "quoted twice, once, bare, upper case", "background = \"#1A1B26\"\nforeground='#C0CAF5'\nred = #f7768e\n", false, 0x1a1b26, true, "", {} },
             { "CRLF lines", "background = \"#eff1f5\"\r\nforeground = \"#4c4f69\"\r\n", false, 0xeff1f5, false, "", {} },
             { "the last of a duplicate key wins", "background = \"#000000\"\nbackground = \"#ffffff\"\n" + fg, false, 0xffffff, false, "", {} },
             { "background wins over color0 even when unusable", "background = \"#12345\"\ncolor0 = \"#000000\"\n" + fg, false, 0, false,
                 "key 'background': '#12345' is not #rrggbb", {} },
             { "color0 and color7 stand in", "color0 = \"#101010\"\ncolor7 = \"#e0e0e0\"\n", false, 0x101010, true, "", {} },
             { "comments, blank lines and a table header", "# a theme\n\n[colors]\nbackground = \"#101010\" # dark\n" + fg, false, 0x101010, true, "",
                 { "WARN ulvo_ui::theme::omarchy::colors: theme: omarchy colors skip '[colors]', its name has unsupported characters" } },
             { "an inline comment after a bare value", "background = #101010 # dark\n" + fg, false, 0, false, "key 'background': '#101010 # dark' is not #rrggbb", {} },
             { "a value of unsupported characters", "background = \"#101010\"\n" + fg + "accent = \"#12;34\"\n", false, 0x101010, true, "",
                 { "WARN ulvo_ui::theme::omarchy::colors: theme: omarchy colors skip 'accent', its value has unsupported characters" } },
             { "a name with a tab", "back\tground = \"#101010\"\nbackground = \"#202020\"\n" + fg, false, 0x202020, true, "",
                 { "WARN ulvo_ui::theme::omarchy::colors: theme: omarchy colors skip 'back\tground', its name has unsupported characters" } },
             { "three digits", "background = \"#fff\"\n" + fg, false, 0, false, "key 'background': '#fff' is not #rrggbb", {} },
             { "eight digits in color0", "color0 = \"#ffffffff\"\n" + fg, false, 0, false, "key 'color0': '#ffffffff' is not #rrggbb", {} },
             { "a name for a colour", "background = \"black\"\n" + fg, false, 0, false, "key 'background': 'black' is not #rrggbb", {} },
             { "no background", fg, false, 0, false, "'background' is missing", {} },
             { "no foreground", "background = \"#101010\"\n", false, 0, false, "'foreground' is missing", {} },
             { "a bad red after a good background", "background = \"#101010\"\n" + fg + "color1 = \"red\"\n", false, 0, false, "key 'color1': 'red' is not #rrggbb", {} },
             { "mode Dark", "background = \"#101010\"\n" + fg + "mode = \"Dark\"\n", false, 0, false, "mode is 'Dark', not dark or light", {} },
             { "an empty mode falls to theme_type", "background = \"#101010\"\n" + fg + "mode = \"\"\ntheme_type = \"light\"\n", false, 0x101010, false, "", {} },
             { "#7F7F7F is dark", "background = \"#7F7F7F\"\n" + fg, false, 0x7f7f7f, true, "", {} },
             { "#808080 is light", "background = \"#808080\"\n" + fg, false, 0x808080, false, "", {} },
             { "light.mode makes a dark background light", "background = \"#101010\"\n" + fg, true, 0x101010, false, "", {} },
             { "but a mode key wins over light.mode", "background = \"#101010\"\n" + fg + "mode = dark\n", true, 0x101010, true, "", {} },
             { "an unclosed quote runs to the end", "background = \"#101010\n" + fg, false, 0x101010, true, "", {} },
         }) {
        // Drops what earlier rows or tests logged, so the warnings compared below are this row's
        // own.
        ivra::testing::take_logs();
        auto parsed = parse_omarchy_colors(c.text, c.light_mode_file);
        // Stands before the error branch, so refused rows are also held to their list of warnings,
        // which is empty for them.
        EXPECT_EQ(lines_with("skip"), c.warned) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(error_of(parsed), c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error().text();
        EXPECT_EQ(parsed->background, from_rgb(c.background)) << c.what;
        EXPECT_EQ(parsed->dark, c.dark) << c.what;
    }
}

TEST(ParseOmarchyColors, FillsBrightHuesOrangeSelectionAndTheBrightForegroundFromWhatIsThere)
{
    auto parsed = parse_omarchy_colors("background = \"#101010\"\nforeground = \"#e0e0e0\"\nred = \"#cc0000\"\nbright_green = \"#00ff00\"\nyellow = \"#cccc00\"\n", false);
    ASSERT_TRUE(parsed);
    // Red has no bright form in the text, so it is mixed with white by 0.2; bright green is given
    // and stays as written.
    EXPECT_EQ(parsed->bright_red, Palette::mix(from_rgb(0xcc0000), ivra::Hsla::white(), 0.2f));
    EXPECT_EQ(parsed->bright_green, from_rgb(0x00ff00));
    // Filling goes one way only: a bright green does not supply the plain green, and a hue with
    // neither form, such as blue, stays empty.
    EXPECT_FALSE(parsed->green);
    EXPECT_FALSE(parsed->bright_blue);
    EXPECT_EQ(parsed->orange, from_rgb(0xcccc00));
    EXPECT_EQ(parsed->selection, from_rgb(0x101010));
    EXPECT_EQ(parsed->bright_foreground, from_rgb(0xe0e0e0));
    EXPECT_FALSE(parsed->accent);
}

// Hand-written themes: dark, light, pastel, saturated, near-grey, with hues missing, and a
// mid-grey one that cannot be made readable.
json themes()
{
    // The string entries are colour keys as they appear in a colors.toml; the boolean "dark" is
    // not a colour and becomes the mode line in toml_of. The same objects go to the script
    // unchanged, so both sides start from one source.
    return json::parse(R"({
      "dark": {"background": "#1a1b26", "foreground": "#a9b1d6", "red": "#f7768e", "green": "#9ece6a", "yellow": "#e0af68", "blue": "#7aa2f7",
               "magenta": "#bb9af7", "cyan": "#7dcfff", "bright_foreground": "#c0caf5", "selection": "#33467c", "accent": "#7aa2f7", "dark": true},
      "light": {"background": "#eff1f5", "foreground": "#4c4f69", "red": "#d20f39", "green": "#40a02b", "yellow": "#df8e1d", "blue": "#1e66f5",
                "magenta": "#8839ef", "cyan": "#179299", "orange": "#fe640b", "dark": false},
      "pastel": {"background": "#fdf6e3", "foreground": "#93a1a1", "red": "#ffb3ba", "green": "#baffc9", "yellow": "#ffffba", "blue": "#bae1ff",
                 "magenta": "#e0bbff", "cyan": "#b5fffc", "dark": false},
      "saturated": {"background": "#000000", "foreground": "#ffffff", "red": "#ff0000", "green": "#00ff00", "yellow": "#ffff00", "blue": "#0000ff",
                    "magenta": "#ff00ff", "cyan": "#00ffff", "accent": "#ff00aa", "bright_red": "#ff5555", "bright_cyan": "#55ffff", "dark": true},
      "near grey": {"background": "#2e2e2e", "foreground": "#8a8a8a", "red": "#8a7a7a", "green": "#7a8a7a", "yellow": "#8a8a7a", "blue": "#7a7a8a",
                    "magenta": "#8a7a8a", "cyan": "#7a8a8a", "dark": true},
      "only two dark": {"background": "#202020", "foreground": "#d0d0d0", "dark": true},
      "only two light": {"background": "#fafafa", "foreground": "#303030", "dark": false},
      "no red blue accent": {"background": "#282828", "foreground": "#ebdbb2", "green": "#b8bb26", "yellow": "#fabd2f", "magenta": "#d3869b",
                             "cyan": "#8ec07c", "dark": true},
      "blue as accent": {"background": "#ffffff", "foreground": "#000000", "blue": "#0055cc", "red": "#aa0000", "dark": false},
      "mid grey": {"background": "#777777", "foreground": "#000000", "dark": true}
    })");
}

// Writes the mode in every case, so the parser never has to judge it from the background. The "mid
// grey" theme, for instance, is dark because its entry says so.
std::string toml_of(json const& theme)
{
    std::string text;
    for (auto const& [key, value] : theme.items())
        if (value.is_string())
            text += fmt::format("{} = \"{}\"\n", key, value.get<std::string>());
    text += fmt::format("mode = \"{}\"\n", theme["dark"].get<bool>() ? "dark" : "light");
    return text;
}

// Alpha is left out; only red, green and blue are handed on.
json rgb_json(ivra::Hsla color)
{
    auto c = color.to_rgba();
    return json::array({ c.r, c.g, c.b });
}

// The built-in colours are passed to the script as input, so a change to the built-in palettes
// needs no matching edit there.
json base_json(bool dark)
{
    auto b = dark ? ulvo_ivra_component::theme::palette::dark(false) : ulvo_ivra_component::theme::palette::light(false);
    return { { "danger", rgb_json(b.danger) }, { "success", rgb_json(b.success) }, { "warning", rgb_json(b.warning) }, { "info", rgb_json(b.info) },
        { "categorical4", rgb_json(b.categorical[4]) }, { "categorical1", rgb_json(b.categorical[1]) }, { "accent", rgb_json(b.accent) } };
}

// Needs python3 on the path and the source tree at ULVO_SOURCE_DIR. The exit status is checked
// with EXPECT because ASSERT cannot be used in a function that returns a value; if the script
// wrote no valid JSON, the parse at the end throws.
json run_oracle(json const& input)
{
    base::testing::TempDir dir;
    base::testing::write_file(dir / "in.json", input.dump());
    auto command = fmt::format("python3 {}/ui/theme/tests/omarchy_oracle.py < {} > {}", ULVO_SOURCE_DIR, (dir / "in.json").string(), (dir / "out.json").string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    return json::parse(base::testing::read_file(dir / "out.json"));
}

// Maps the script's slot names to palette fields by prefix: the number or name after the dot is
// the index. "terminal.7" drops its 9 leading characters and reads terminal entry 7, and "chart.1"
// drops 6 and reads categorical entry 1. A name without a known prefix is a plain colour.
ivra::Hsla slot(Palette const& p, std::string const& name)
{
    if (name.starts_with("terminal."))
        return p.terminal.at(std::stoul(name.substr(9)));
    if (name.starts_with("chart."))
        return p.categorical.at(std::stoul(name.substr(6)));
    if (name.starts_with("syntax."))
        return p.syntax.color(name.substr(7));
    return p.color(name);
}

TEST(BuildPalette, AgreesWithAnIndependentReckoningOnTenThemes)
{
    auto const all = themes();
    auto input = json { { "base", { { "light", base_json(false) }, { "dark", base_json(true) } } }, { "themes", all } };
    auto expected = run_oracle(input);
    // Stops the test when the script left a theme out, since the lookups by name below count on an
    // entry for each.
    ASSERT_EQ(expected.size(), 10u);
    for (auto const& [name, theme] : all.items()) {
        auto parsed = parse_omarchy_colors(toml_of(theme), false);
        ASSERT_TRUE(parsed) << name << ": " << parsed.error().text();
        auto built = build_palette(*parsed);
        auto const& want = expected[name];
        // Where the script expects a refusal, build_palette has to fail with the very same text;
        // there is no palette to compare then.
        if (!want["error"].is_null()) {
            ASSERT_FALSE(built) << name;
            EXPECT_EQ(built.error().text(), want["error"].get<std::string>()) << name;
            continue;
        }
        ASSERT_TRUE(built) << name << ": " << built.error().text();
        EXPECT_EQ(json(built->missing), want["missing"]) << name;
        // The script's answer decides which slots are compared. Both sides reckon in floating
        // point, so a channel may differ by up to 0.0001.
        for (auto const& [slot_name, rgb] : want["slots"].items()) {
            auto got = slot(built->palette, slot_name).to_rgba();
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR((&got.r)[i], rgb[i].get<double>(), 1e-4) << name << " " << slot_name << " channel " << i;
        }
        // The slots no theme sets keep the built-in palette's values.
        auto base = theme["dark"].get<bool>() ? ulvo_ivra_component::theme::palette::dark(false) : ulvo_ivra_component::theme::palette::light(false);
        for (auto kept : { "on_media", "backdrop", "media_backdrop", "shimmer", "glass", "shadow", "paper", "ink" })
            EXPECT_EQ(built->palette.color(kept), base.color(kept)) << name << " " << kept;
    }
    // Pins the script's own answers, which the loop above takes as given. Only the 9 characters of
    // "fg on bg " are fixed; the rest of the message is left open here.
    EXPECT_EQ(expected["mid grey"]["error"].get<std::string>().substr(0, 9), "fg on bg ") << "the mid grey falls at the first check";
    // The order counts, as these are arrays: the hues first and the accent last, the order in
    // which the log line prints them.
    EXPECT_EQ(expected["only two dark"]["missing"], json({ "red", "green", "yellow", "blue", "magenta", "cyan", "accent" }));
    EXPECT_EQ(expected["no red blue accent"]["missing"], json({ "red", "blue", "accent" }));
}

// A foreground that already stands out enough from its background must come through bit for bit,
// so this compares with equality and not within a tolerance. Terminal colour 7 takes the same
// value.
TEST(BuildPalette, KeepsAForegroundThatAlreadyReadsExactly)
{
    auto parsed = parse_omarchy_colors("background = \"#1a1b26\"\nforeground = \"#c0caf5\"\n", false);
    ASSERT_TRUE(parsed);
    auto built = build_palette(*parsed);
    ASSERT_TRUE(built) << built.error().text();
    EXPECT_EQ(built->palette.fg, parsed->foreground);
    EXPECT_EQ(built->palette.terminal[7], parsed->foreground);
}

// A theme folder as Omarchy lays it out: "theme" a link to one of several theme folders.
struct ThemeFolder {
    // Two folders side by side under one temporary root: "current" is the one loaded and watched,
    // and "themes" holds the targets of its link. Edits to a theme thus happen outside the watched
    // folder.
    base::testing::TempDir root;
    fs::path folder() const { return root / "current"; }
    fs::path theme(std::string const& name) const { return root / "themes" / name; }

    // Makes no "theme" entry, so a load before the first switch_to finds no colour file.
    ThemeFolder() { fs::create_directories(folder()); }

    void make(std::string const& name, std::optional<std::string> colors, std::optional<std::string> title = std::nullopt)
    {
        fs::create_directories(theme(name));
        if (colors)
            base::testing::write_file(theme(name) / "colors.toml", *colors);
        // This name lies inside the theme's own folder. load_theme reads the one beside the link
        // instead, which switch_to writes.
        if (title)
            base::testing::write_file(theme(name) / "theme.name", *title);
    }
    // As `ln -sfn` and then a rename over the entry, so that the switch is one step.
    void switch_to(std::string const& name, std::optional<std::string> title = std::nullopt)
    {
        // The rename also takes the temporary name away, which lets the next switch create it
        // again; create_symlink fails on a name that exists.
        auto next = folder() / ".theme-next";
        fs::create_symlink(theme(name), next);
        fs::rename(next, folder() / "theme");
        // Without a title the "theme.name" of the previous switch stays, so a test that wants an
        // unnamed theme has to remove it.
        if (title) {
            base::testing::write_file(folder() / ".name-next", *title);
            fs::rename(folder() / ".name-next", folder() / "theme.name");
        }
    }
};

constexpr char const* TOKYO = "background = \"#1a1b26\"\nforeground = \"#c0caf5\"\nred = \"#f7768e\"\ngreen = \"#9ece6a\"\nyellow = \"#e0af68\"\n"
                              "blue = \"#7aa2f7\"\nmagenta = \"#bb9af7\"\ncyan = \"#7dcfff\"\naccent = \"#7aa2f7\"\n";
constexpr char const* LATTE = "background = \"#eff1f5\"\nforeground = \"#4c4f69\"\nred = \"#d20f39\"\ngreen = \"#40a02b\"\nyellow = \"#df8e1d\"\n"
                              "blue = \"#1e66f5\"\nmagenta = \"#8839ef\"\ncyan = \"#179299\"\naccent = \"#1e66f5\"\n";

// An app with its log captured and the theme globals in place, but with no folder loaded yet. The
// environment settings are declared before the fixture, so they are made before the app exists and
// undone after it is gone.
struct ThemeApp {
    base::testing::ScopedEnv appearance { "ULVO_APPEARANCE", std::nullopt };
    base::testing::ScopedEnv sync { "ULVO_OMARCHY_SYNC", std::nullopt };
    base::testing::ScopedEnv motion { "ULVO_REDUCE_MOTION", "0" };
    ivra::testing::WindowFixture fx;

    ThemeApp()
    {
        EXPECT_TRUE(ivra::testing::capture_logs());
        // The globals have to be there before the first apply: apply_omarchy_theme reads
        // OmarchyState even when the folder holds no colours.
        fx.update([](ivra::App& app) {
            Theme::init(app);
            app.set_global(settings::Current {});
            app.set_global(ThemeSettings {});
            app.set_global(OmarchyState {});
        });
    }
    void apply(fs::path const& folder)
    {
        fx.update([&](ivra::App& app) { watch::apply_omarchy_theme(folder, app); });
    }
    // Returns a copy, empty while the built-in colours are in force.
    std::optional<OmarchyTheme> state()
    {
        return fx.update([](ivra::App& app) { return app.global<OmarchyState>().theme; });
    }
    // Asks for the palette the app is heading for, not the one on screen, so a test can compare
    // colours without waiting for the crossfade to end.
    Palette target()
    {
        return fx.update([](ivra::App& app) { return app.global<Theme>().target_palette(); });
    }
};

// The steps build on each other: each starts from the theme and the log the previous one left, so
// they cannot be reordered.
TEST(OmarchyLoad, EachOutcomeLogsOnceAndAnUnusableThemeLeavesTheColoursInForce)
{
    ThemeFolder f;
    ThemeApp t;
    auto colors_file = (f.folder() / "theme" / "colors.toml").string();

    // No colour file with nothing loaded: silent.
    t.apply(f.folder());
    EXPECT_TRUE(lines_with("theme:").empty());
    EXPECT_FALSE(t.state());

    // A theme with a name whose file ends in a newline.
    f.make("tokyo", TOKYO);
    f.switch_to("tokyo", "Tokyo Night\n");
    ivra::testing::take_logs();
    t.apply(f.folder());
    ASSERT_TRUE(t.state());
    EXPECT_EQ(t.state()->name, "Tokyo Night");
    EXPECT_TRUE(t.state()->dark);
    // The part also matches the "ulvo_ui::theme::watch" target, so an extra warning from the load
    // would fail this check too.
    EXPECT_EQ(lines_with("ulvo_ui::theme:"), std::vector<std::string> { "INFO ulvo_ui::theme: theme: omarchy Tokyo Night applied, Dark" });
    // Kept for the next step, which must leave exactly these colours.
    auto tokyo = t.target();
    EXPECT_EQ(tokyo.bg, from_rgb(0x1a1b26));

    // A bad value: the whole chain, and the colours stay.
    f.make("bad", "background = \"#12345\"\nforeground = \"#c0caf5\"\n");
    f.switch_to("bad");
    t.apply(f.folder());
    // The chain reads from the outside in: what was ignored, which file, then which key. The path
    // is the one through the link, not the folder it points to.
    EXPECT_EQ(lines_with("omarchy"), std::vector<std::string> { "ERROR ulvo_ui::theme::watch: theme: omarchy theme ignored, the current colors stay: " + colors_file + " is not a usable theme: key 'background': '#12345' is not #rrggbb" });
    EXPECT_EQ(t.target(), tokyo);
    EXPECT_EQ(t.state()->name, "Tokyo Night");

    // A theme without red, blue and accent, and no name file any more.
    fs::remove(f.folder() / "theme.name");
    f.make("partial", "background = \"#282828\"\nforeground = \"#ebdbb2\"\ngreen = \"#b8bb26\"\nyellow = \"#fabd2f\"\nmagenta = \"#d3869b\"\ncyan = \"#8ec07c\"\n");
    f.switch_to("partial");
    t.apply(f.folder());
    // The warning comes first because the missing colours are reported before the theme is
    // applied. With the name file removed, both lines fall back to "unnamed".
    EXPECT_EQ(lines_with("omarchy"), (std::vector<std::string> { "WARN ulvo_ui::theme::watch: theme: omarchy unnamed lacks red, blue, accent, Ulvo's colors stand in", "INFO ulvo_ui::theme: theme: omarchy unnamed applied, Dark" }));
    EXPECT_EQ(t.state()->missing, (std::vector<std::string> { "red", "blue", "accent" }));

    // No colour file after one with colours: once the line and the built-in palette, then nothing.
    f.make("empty", std::nullopt);
    f.switch_to("empty");
    t.apply(f.folder());
    EXPECT_EQ(lines_with("colors.toml"), std::vector<std::string> { "INFO ulvo_ui::theme::watch: theme: omarchy theme has no colors.toml, Ulvo's own colors again" });
    EXPECT_FALSE(t.state());
    // The dark theme gives way to the light built-in palette: once the state is cleared, nothing
    // of the old theme's mode is left.
    EXPECT_EQ(t.target(), ulvo_ivra_component::theme::palette::light(false));
    // The same folder again: the state is already empty, so the load has nothing to drop and logs
    // nothing.
    t.apply(f.folder());
    EXPECT_TRUE(lines_with("theme:").empty());
}

// Starts from a good theme, then puts something unreadable in place of its colour file. Each time
// the error has to name the cause, and the good theme's background has to stay.
TEST(OmarchyLoad, AFifoADeviceAFolderOrALargeFileIsRefusedAtOnceWithItsCause)
{
    ThemeFolder f;
    ThemeApp t;
    f.make("tokyo", TOKYO);
    f.switch_to("tokyo");
    t.apply(f.folder());
    auto colors = f.theme("tokyo") / "colors.toml";
    // Errors name the path as it was asked for, through the link, while the cases change the file
    // at its real place.
    auto shown = (f.folder() / "theme" / "colors.toml").string();
    struct Case {
        char const* what;
        std::function<void()> make;
        std::string cause;
    };
    // The first three open without an error and are refused by their kind before a byte is read.
    // The last is a regular file of 65537 bytes, one past the limit, and falls at the size check.
    for (auto const& c : std::initializer_list<Case> {
             { "a FIFO", [&] { ASSERT_EQ(::mkfifo(colors.c_str(), 0600), 0); }, "not a regular file" },
             { "a device", [&] { fs::create_symlink("/dev/zero", colors); }, "not a regular file" },
             { "a folder", [&] { fs::create_directory(colors); }, "not a regular file" },
             { "a file past 64 KiB", [&] { base::testing::write_file(colors, std::string(watch::MOST_READ + 1, '#')); }, "larger than 65536 bytes" },
         }) {
        // Clears the previous case's entry, whatever its kind. remove_all does not follow links,
        // so only the link to the device goes, not its target.
        fs::remove_all(colors);
        c.make();
        ivra::testing::take_logs();
        auto started = std::chrono::steady_clock::now();
        t.apply(f.folder());
        // Opening a FIFO for reading normally waits for a writer, and none comes here. A load that
        // waited would hang the app's thread, so the time is checked as well as the message.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << c.what;
        EXPECT_EQ(lines_with("omarchy"), std::vector<std::string> { fmt::format("ERROR ulvo_ui::theme::watch: theme: omarchy theme ignored, the current colors stay: cannot read {}: {}", shown, c.cause) })
            << c.what;
        EXPECT_EQ(t.target().bg, from_rgb(0x1a1b26)) << c.what;
    }
}

TEST(OmarchyLoad, LightModeCountsAsAnyKindOfEntry)
{
    ThemeFolder f;
    ThemeApp t;
    f.make("plain", "background = \"#101010\"\nforeground = \"#e0e0e0\"\n");
    // The link points nowhere, so a check that followed it would find no entry. The background
    // #101010 is dark and there is no mode key, so only this entry can make the theme light.
    fs::create_symlink("/nowhere/at/all", f.theme("plain") / "light.mode");
    f.switch_to("plain");
    t.apply(f.folder());
    ASSERT_TRUE(t.state());
    EXPECT_FALSE(t.state()->dark);
}

// The real inotify watch on the folder's own entries, the fold on the dispatcher's clock.
struct Watched : ThemeApp {
    ThemeFolder f;

    explicit Watched(std::string const& first)
    {
        // These names go inside the theme folders; the name that is loaded comes from the switch
        // below.
        f.make("tokyo", TOKYO, "Tokyo Night");
        f.make("latte", LATTE, "Latte");
        // The link has to be in place before the watch starts, because start_watch loads the
        // folder at once. Any first theme but "tokyo" gets the title "Latte".
        f.switch_to(first, first == "tokyo" ? "Tokyo Night" : "Latte");
        fx.update([&](ivra::App& app) { watch::start_watch(f.folder(), app); });
        // The first load's crossfade ends, so that a timer pending later is the fold's.
        advance(Theme::CROSSFADE + Theme::CROSSFADE_STEP);
    }
    // Waits, on the real clock, for the first event to start the fold's timer.
    bool seen()
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        // A pending timer is the sign that an event crossed the channel and woke the follow-up
        // task, which then began the fold. The manual clock does not move here, so the timer
        // cannot run out meanwhile.
        while (fx.app.dispatcher->pending_timer_count() == 0) {
            if (fx.app.dispatcher->run_one())
                continue;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Nothing was ready to run, so the event is still on its way from the watcher's
            // thread, which needs real time.
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The first run lets waiting tasks set their timers before the clock moves, so that these
    // count from the old time; the second runs what the move made due.
    void advance(std::chrono::milliseconds by)
    {
        fx.app.dispatcher->run_until_parked();
        fx.app.dispatcher->advance_clock(by);
        fx.app.dispatcher->run_until_parked();
    }
    // Empty both without a theme and for a theme that has no name.
    std::optional<std::string> name() { return state() ? state()->name : std::nullopt; }
};

TEST(OmarchyWatch, ALinkSwitchLoadsOnceAfterTheFoldAndAnEditInsideTheThemeIsNotSeen)
{
    Watched w("tokyo");
    EXPECT_EQ(w.name(), "Tokyo Night");
    ivra::testing::take_logs();
    w.f.switch_to("latte", "Latte");
    ASSERT_TRUE(w.seen());
    // The switch's second entry follows its first at once; the real clock's fold gives the
    // watcher's thread that moment, the manual one needs it given.
    std::this_thread::sleep_for(100ms);
    // The fold is 250 ms: after 249 the old theme must still be there, and the one millisecond
    // below completes it.
    w.advance(watch::LOAD_FOLD - 1ms);
    EXPECT_EQ(w.name(), "Tokyo Night");
    w.advance(1ms);
    EXPECT_EQ(w.name(), "Latte");
    // The switch replaced two entries, yet there is a single line, so both went into one load.
    EXPECT_EQ(lines_with("applied"), std::vector<std::string> { "INFO ulvo_ui::theme: theme: omarchy Latte applied, Light" });

    // Ends the crossfade of the Latte load, whose timers would otherwise count in the check for
    // pending ones below.
    w.advance(Theme::CROSSFADE + Theme::CROSSFADE_STEP);
    ivra::testing::take_logs();
    // Edited in place inside "theme/": the watch does not descend, so nothing is loaded.
    base::testing::write_file(w.f.theme("latte") / "colors.toml", TOKYO);
    std::this_thread::sleep_for(100ms);
    // Twice the fold, 500 ms, so a load that an event had started would have been carried out by
    // now.
    w.advance(watch::LOAD_FOLD * 2);
    EXPECT_EQ(w.fx.app.dispatcher->pending_timer_count(), 0u);
    EXPECT_TRUE(lines_with("applied").empty());
}

TEST(OmarchyWatch, FiftySwitchesInABurstMakeOneLoadOfTheLastTheme)
{
    Watched w("tokyo");
    ivra::testing::take_logs();
    // The last turn is 49, an odd number, so the burst ends on "tokyo", the theme it began with.
    // The name alone would therefore not prove a load; the single "applied" line does.
    for (int i = 0; i < 50; ++i)
        w.f.switch_to(i % 2 == 0 ? "latte" : "tokyo", i % 2 == 0 ? "Latte" : "Tokyo Night");
    ASSERT_TRUE(w.seen());
    // The watcher's thread forwards the rest of the burst meanwhile, as it would within the fold.
    std::this_thread::sleep_for(100ms);
    w.advance(watch::LOAD_FOLD);
    EXPECT_EQ(w.name(), "Tokyo Night");
    EXPECT_EQ(lines_with("applied"), std::vector<std::string> { "INFO ulvo_ui::theme: theme: omarchy Tokyo Night applied, Dark" });
}

// Two things go wrong in a row: the load finds no colour file and stays silent, then the watch
// cannot start. Only the second is logged, and start_watch returns without a follow-up task.
TEST(OmarchyWatch, AMissingFolderLoadsNothingAndSaysItIsNotFollowed)
{
    base::testing::TempDir root;
    ThemeApp t;
    ivra::testing::take_logs();
    auto folder = root / "absent";
    t.fx.update([&](ivra::App& app) { watch::start_watch(folder, app); });
    auto lines = lines_with("omarchy");
    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ(lines.size(), 1u);
    // Compares only the beginning, since the reason after the last colon comes from the watcher.
    EXPECT_TRUE(lines[0].starts_with("ERROR ulvo_ui::theme::watch: theme: omarchy sync does not follow changes: cannot watch " + folder.string() + ": ")) << lines[0];
    EXPECT_FALSE(t.state());
}

}
}
