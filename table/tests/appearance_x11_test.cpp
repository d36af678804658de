#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/testing/bus.h"
#include "base/testing/files.h"
#include "components/theme/palette.h"
#include "framework/platform/tests/x11_harness.h"
#include "table/tests/table_program.h"

// The program's colours as the user sees them: its own title bar read off a private X server under
// openbox while the desktop's preference changes through the real xdg-desktop-portal (its GTK back
// end over a keyfile gsettings), the settings file changes under it, and an Omarchy theme folder is
// switched.
namespace ulvo_table {
namespace {

using namespace program;
using ivra::platform::testing::PrivateDisplay;

constexpr int SCREEN_WIDTH = 1400;
constexpr int SCREEN_HEIGHT = 900;

std::uint32_t rgb8(ivra::Hsla colour)
{
    auto c = colour.to_rgba();
    auto channel = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

std::uint32_t const LIGHT_BG = rgb8(ulvo_ivra_component::theme::palette::light(false).bg);
std::uint32_t const DARK_BG = rgb8(ulvo_ivra_component::theme::palette::dark(false).bg);

bool near(std::uint32_t a, std::uint32_t b)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > 2)
            return false;
    return true;
}

std::string hex(std::uint32_t colour)
{
    return fmt::format("#{:06x}", colour);
}

// One pixel of the screen, read straight from the server: fast enough to see the frames of a
// crossfade go by.
class Probe {
public:
    explicit Probe(std::string const& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Probe() { xcb_disconnect(m_connection); }

    std::optional<std::uint32_t> at(int x, int y)
    {
        auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(x), std::int16_t(y), 1, 1, ~0u);
        auto* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<std::uint32_t> pixel;
        if (xcb_get_image_data_length(reply) >= 4) {
            auto const* data = xcb_get_image_data(reply);
            pixel = std::uint32_t(data[2]) << 16 | std::uint32_t(data[1]) << 8 | data[0];
        }
        std::free(reply);
        return pixel;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root {};
};

fs::path shared_settings(Scratch const& scratch)
{
    return scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "settings.json";
}

std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The program with a new document on `display`, and a point of its title bar away from its
// title and buttons.
struct Shown {
    std::unique_ptr<App> app;
    int x { 0 };
    int y { 0 };
};

testing::AssertionResult launch(Scratch const& scratch, PrivateDisplay& display, std::vector<std::string> const& env, Shown& shown)
{
    shown.app = std::make_unique<App>(scratch, display.name(), fs::path(), PROGRAM, env);
    std::string window;
    if (!eventually(
            [&] {
                auto found = display.run({ "xdotool", "search", "--onlyvisible", "--class", "ulvo-table" }).second;
                window = found.substr(0, found.find('\n'));
                return !window.empty();
            },
            60s))
        return testing::AssertionFailure() << "no window of the program\n"
                                           << shown.app->err() << shown.app->log();
    if (!display.wait_until_managed(window))
        return testing::AssertionFailure() << display.window_manager_report();
    auto info = window_info(display, window);
    if (!info)
        return testing::AssertionFailure() << "no geometry of " << window;
    // A quarter of the way across the title bar, below the resize band: the title sits in the
    // middle and the buttons at the right end.
    shown.x = info->x + info->width / 4;
    shown.y = info->y + 24;
    return testing::AssertionSuccess();
}

// Waits until the probe reads `colour`; the last reading otherwise.
testing::AssertionResult shows(Probe& probe, Shown const& shown, std::uint32_t colour, std::chrono::milliseconds limit = 30s)
{
    std::optional<std::uint32_t> seen;
    if (eventually(
            [&] {
                seen = probe.at(shown.x, shown.y);
                return seen && near(*seen, colour);
            },
            limit))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the title bar shows " << (seen ? hex(*seen) : "nothing") << ", not " << hex(colour) << "\n"
                                       << shown.app->log();
}

// Reads the probe as fast as the server answers from now until it shows `to`: every colour seen,
// in order, without repeats.
std::vector<std::uint32_t> watch_until(Probe& probe, Shown const& shown, std::uint32_t to, std::chrono::milliseconds limit = 30s)
{
    std::vector<std::uint32_t> seen;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto now = probe.at(shown.x, shown.y);
        if (now && (seen.empty() || seen.back() != *now))
            seen.push_back(*now);
        if (now && near(*now, to))
            break;
    }
    return seen;
}

std::string listed(std::vector<std::uint32_t> const& colours)
{
    std::string text;
    for (auto colour : colours)
        text += hex(colour) + " ";
    return text;
}

// Runs `argv` with the test's environment and `env` added; its exit status.
int run(std::vector<std::string> const& env, std::vector<std::string> const& argv)
{
    std::vector<std::string> command { "env" };
    command.insert(command.end(), env.begin(), env.end());
    command.insert(command.end(), argv.begin(), argv.end());
    auto ran = ulvo_platform::process::capture(command, 30s);
    EXPECT_TRUE(ran && ran->status == 0) << fmt::format("{}", fmt::join(argv, " ")) << ": " << (ran ? ran->err : ran.error().text());
    return ran ? ran->status : -1;
}

// The desktop's preference flows from gsettings through the portal's GTK back end and the portal to
// the program; the settings file and the environment decide over it as their order says.
TEST(AppearanceX11, TheChromeFollowsTheDesktopsPreferenceThroughItsPortalUnlessTheFileOrTheEnvironmentSaysOtherwise)
{
    Scratch scratch;
    auto display = PrivateDisplay::start(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    base::testing::PrivateBus bus;
    auto config = scratch.root / "config";
    fs::create_directories(config);
    std::vector<std::string> const desktop { "XDG_CONFIG_HOME=" + config.string(), "GSETTINGS_BACKEND=keyfile" };
    auto on_bus = "DBUS_SESSION_BUS_ADDRESS=" + bus.address();
    // The portal knows its GTK back end only: the keyring daemon behind the secret portal would
    // outlive the bus.
    auto portals = scratch.root / "portals";
    fs::create_directories(portals);
    fs::copy_file("/usr/share/xdg-desktop-portal/portals/gtk.portal", portals / "gtk.portal");
    // What the bus gives the portal and its back end when it starts them.
    ASSERT_EQ(run({ on_bus }, { "dbus-update-activation-environment", "DISPLAY=" + display->name(), "XDG_CURRENT_DESKTOP=GNOME", "HOME=" + (scratch.root / "home").string(), "XDG_DESKTOP_PORTAL_DIR=" + portals.string(), desktop[0], desktop[1] }),
        0);
    auto gsettings = [&](char const* scheme) { return run(desktop, { "gsettings", "set", "org.gnome.desktop.interface", "color-scheme", scheme }); };
    ASSERT_EQ(gsettings("default"), 0);

    Probe probe(display->name());
    Shown shown;
    ASSERT_TRUE(launch(scratch, *display, { on_bus }, shown));
    ASSERT_TRUE(shows(probe, shown, LIGHT_BG));
    // The program's question started the portal, and the portal its back end: from here a change
    // of the desktop's setting is a signal.
    ASSERT_TRUE(eventually(
        [&] {
            auto owner = ulvo_platform::process::capture({ "env", on_bus, "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.impl.portal.desktop.gtk" },
                10s);
            return owner && owner->out.find("boolean true") != std::string::npos;
        },
        30s));

    ASSERT_EQ(gsettings("prefer-dark"), 0);
    ASSERT_TRUE(shows(probe, shown, DARK_BG));
    EXPECT_NE(shown.app->log().find("appearance: the desktop prefers dark"), std::string::npos) << shown.app->log();
    ASSERT_EQ(gsettings("default"), 0);
    ASSERT_TRUE(shows(probe, shown, LIGHT_BG));

    // "light" in the file: the desktop's next change arrives and changes nothing. The file's next
    // change back to "system" then takes the desktop's dark, and no switch came between the two.
    base::testing::write_file(shared_settings(scratch), R"({"appearance": "light"})");
    ASSERT_TRUE(eventually([&] { return count(shown.app->log(), "settings: changed on disk") == 1; }, 30s)) << shown.app->log();
    ASSERT_EQ(gsettings("prefer-dark"), 0);
    ASSERT_TRUE(eventually([&] { return count(shown.app->log(), "appearance: the desktop prefers dark") == 2; }, 30s)) << shown.app->log();
    auto ignored_at = shown.app->log().rfind("appearance: the desktop prefers dark");
    base::testing::write_file(shared_settings(scratch), R"({"appearance": "system"})");
    ASSERT_TRUE(shows(probe, shown, DARK_BG));
    auto log = shown.app->log();
    auto reloaded_at = log.rfind("settings: changed on disk");
    ASSERT_GT(reloaded_at, ignored_at) << log;
    EXPECT_EQ(log.substr(ignored_at, reloaded_at - ignored_at).find("theme: mode"), std::string::npos) << log;

    // Stopped, the program reads no event while 21 000 about other files run the kernel's queue
    // over, and the events of the file's change behind them are lost: the overflow alone must
    // bring the change.
    auto reloads = count(log, "settings: changed on disk");
    shown.app->send(SIGSTOP);
    auto writer = fs::path(ULVO_SOURCE_DIR) / "ui" / "settings" / "tests" / "settings_writer.py";
    auto churned = ulvo_platform::process::capture({ "/usr/bin/python3", writer.string(), shared_settings(scratch).string(), "churn", "7000", "rename", R"({"appearance": "light"})" }, 60s);
    shown.app->send(SIGCONT);
    ASSERT_TRUE(churned && churned->status == 0) << (churned ? churned->err : churned.error().text());
    EXPECT_TRUE(shows(probe, shown, LIGHT_BG));
    EXPECT_TRUE(eventually([&] { return count(shown.app->log(), "settings: changed on disk") == reloads + 1; }, 30s)) << shown.app->log();
    shown.app.reset();

    // The environment over the file.
    base::testing::write_file(shared_settings(scratch), R"({"appearance": "light"})");
    ASSERT_EQ(gsettings("default"), 0);
    Shown again;
    ASSERT_TRUE(launch(scratch, *display, { on_bus, "ULVO_APPEARANCE=dark" }, again));
    EXPECT_TRUE(shows(probe, again, DARK_BG));
}

// An Omarchy theme folder of hand-written themes behind a `theme` link, as Omarchy switches them.
struct Omarchy {
    explicit Omarchy(Scratch const& scratch)
        : folder(scratch.root / "omarchy")
    {
        write("night", "background = \"#1a1b26\"\nforeground = \"#c0caf5\"\naccent = \"#7aa2f7\"\n");
        write("ember", "background = \"#2b1d16\"\nforeground = \"#f2e2d0\"\naccent = \"#e07a3f\"\n");
        fs::create_directories(folder / "themes" / "plain");
        base::testing::write_file(folder / "theme.name", "night\n");
        fs::create_directory_symlink(fs::path("themes") / "night", folder / "theme");
    }
    void write(std::string const& name, std::string const& colours)
    {
        fs::create_directories(folder / "themes" / name);
        base::testing::write_file(folder / "themes" / name / "colors.toml", colours);
    }
    // As Omarchy switches: the name written, then a new link renamed over the old one, as
    // `ln -sfn` does it.
    void switch_to(std::string const& name)
    {
        base::testing::write_file(folder / ".theme.name-new", name + "\n");
        fs::rename(folder / ".theme.name-new", folder / "theme.name");
        fs::create_directory_symlink(fs::path("themes") / name, folder / ".theme-new");
        fs::rename(folder / ".theme-new", folder / "theme");
    }
    fs::path folder;
};

bool between(std::uint32_t colour, std::uint32_t from, std::uint32_t to)
{
    return !near(colour, from) && !near(colour, to);
}

// No portal on the bus: light, said once. The Omarchy theme's own background replaces Ulvo's, a
// switch crossfades to the next theme, and a theme without colours brings Ulvo's back; with reduced
// motion the switch lands at once.
TEST(AppearanceX11, AnOmarchyThemeIsShownAndFollowedThroughItsSwitchesAndReducedMotionSwitchesAtOnce)
{
    constexpr std::uint32_t NIGHT = 0x1a1b26, EMBER = 0x2b1d16;
    Scratch scratch;
    Omarchy omarchy(scratch);
    auto display = PrivateDisplay::start(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    std::vector<std::string> const env { "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "ULVO_OMARCHY_DIR=" + omarchy.folder.string(), "ULVO_REDUCE_MOTION=0" };
    Probe probe(display->name());
    {
        Shown shown;
        ASSERT_TRUE(launch(scratch, *display, env, shown));
        ASSERT_TRUE(shows(probe, shown, NIGHT));
        auto log = shown.app->log();
        EXPECT_EQ(count(log, "appearance: no desktop preference from the portal, light"), 1u) << log;
        EXPECT_NE(log.find("theme: omarchy night applied, Dark"), std::string::npos) << log;

        // The fold holds the old colours a moment; then the fade goes through colours of neither.
        omarchy.switch_to("ember");
        auto at_once = probe.at(shown.x, shown.y);
        ASSERT_TRUE(at_once);
        EXPECT_TRUE(near(*at_once, NIGHT)) << hex(*at_once);
        auto fade = watch_until(probe, shown, EMBER);
        ASSERT_FALSE(fade.empty());
        EXPECT_TRUE(near(fade.back(), EMBER)) << listed(fade) << shown.app->log();
        EXPECT_TRUE(std::ranges::any_of(fade, [&](std::uint32_t c) { return between(c, NIGHT, EMBER); })) << listed(fade);

        // A theme without a colour file: Ulvo's own light, since no desktop says otherwise.
        omarchy.switch_to("plain");
        EXPECT_TRUE(shows(probe, shown, LIGHT_BG));
        EXPECT_TRUE(eventually([&] { return shown.app->log().find("theme: omarchy theme has no colors.toml, Ulvo's own colors again") != std::string::npos; }, 30s))
            << shown.app->log();
    }
    omarchy.switch_to("night");
    auto reduced = env;
    reduced.back() = "ULVO_REDUCE_MOTION=1";
    Shown shown;
    ASSERT_TRUE(launch(scratch, *display, reduced, shown));
    ASSERT_TRUE(shows(probe, shown, NIGHT));
    EXPECT_NE(shown.app->log().find("theme: reduced motion on"), std::string::npos) << shown.app->log();
    omarchy.switch_to("ember");
    auto jump = watch_until(probe, shown, EMBER);
    ASSERT_FALSE(jump.empty());
    EXPECT_TRUE(near(jump.back(), EMBER)) << listed(jump);
    EXPECT_TRUE(std::ranges::none_of(jump, [&](std::uint32_t c) { return between(c, NIGHT, EMBER); })) << listed(jump);
}

}
}
