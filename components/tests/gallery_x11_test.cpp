// The component gallery on a real X server at scales 1 and 2, Light and Dark, against reference
// pictures: a browser's drawing of the same components from their rules, with the icons drawn by
// rsvg-convert (made by gallery/make_references.py). A page is shown as it starts, or in a state that
// keys bring it to, such as the forms page with a select's list open.
//
// The comparison forgives antialiased edges only. A pixel passes when every channel is within
// FLAT_TOLERANCE of the reference. Otherwise it must lie on an edge: the 3 by 3 pixels around it, in
// the reference or on screen, span at least EDGE_CONTRAST in that channel, and the other picture's
// value lies within that span (widened by FLAT_TOLERANCE), as a blend of the colours on either side
// of an edge that the two rasterisers placed a fraction of a pixel apart. Flat areas and soft
// gradients such as shadows are held to FLAT_TOLERANCE everywhere.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

// The window's size on most pages; the palette and hints pages need more room.
struct PageSize {
    int width = 480;
    int height = 360;
};

PageSize page_size(std::string const& page)
{
    if (page == "palette" || page == "hints")
        return { 720, 520 };
    return {};
}
constexpr int FLAT_TOLERANCE = 6;
constexpr int EDGE_CONTRAST = 12;

int channel(Image const& image, int x, int y, int c)
{
    return image.rgb[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3 + std::size_t(c)];
}

// The lowest and highest value of a channel in the 3 by 3 pixels around (x, y).
std::pair<int, int> span(Image const& image, int x, int y, int c)
{
    int low = 255, high = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = std::clamp(x + dx, 0, image.width - 1), ny = std::clamp(y + dy, 0, image.height - 1);
            low = std::min(low, channel(image, nx, ny, c));
            high = std::max(high, channel(image, nx, ny, c));
        }
    return { low, high };
}

bool on_edge_of(Image const& around, int x, int y, int c, int value)
{
    auto [low, high] = span(around, x, y, c);
    return high - low >= EDGE_CONTRAST && value >= low - FLAT_TOLERANCE && value <= high + FLAT_TOLERANCE;
}

struct Comparison {
    int mismatches = 0;
    int edges = 0;
    int worst = 0;
    int worst_x = 0, worst_y = 0;
    Image diff;
};

Comparison compare(Image const& shown, Image const& reference)
{
    Comparison result;
    result.diff = reference;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            bool edge = false, bad = false;
            for (int c = 0; c < 3; ++c) {
                int a = channel(shown, x, y, c), r = channel(reference, x, y, c);
                if (std::abs(a - r) <= FLAT_TOLERANCE)
                    continue;
                if (on_edge_of(reference, x, y, c, a) || on_edge_of(shown, x, y, c, r)) {
                    edge = true;
                    continue;
                }
                bad = true;
                if (std::abs(a - r) > result.worst) {
                    result.worst = std::abs(a - r);
                    result.worst_x = x;
                    result.worst_y = y;
                }
            }
            result.edges += edge && !bad;
            result.mismatches += bad;
            auto* p = result.diff.rgb.data() + (std::size_t(y) * std::size_t(reference.width) + std::size_t(x)) * 3;
            if (bad) {
                p[0] = 255;
                p[1] = p[2] = 0;
            } else {
                // The rest faded, so the faults stand out.
                for (int c = 0; c < 3; ++c)
                    p[c] = std::uint8_t(192 + p[c] / 4);
            }
        }
    return result;
}

Image crop(Image const& image, int width, int height)
{
    Image part { width, height, {} };
    part.rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        auto const* row = image.rgb.data() + std::size_t(y) * std::size_t(image.width) * 3;
        part.rgb.insert(part.rgb.end(), row, row + std::size_t(width) * 3);
    }
    return part;
}

void write_ppm(Image const& image, std::string const& path)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n"
         << image.width << " " << image.height << "\n255\n";
    file.write(reinterpret_cast<char const*>(image.rgb.data()), std::streamsize(image.rgb.size()));
}

// A page as it starts, or in a state the keys bring it to, named in the picture's name.
struct State {
    char const* page;
    char const* name;
    std::vector<std::string> keys;
    // Where the pointer rests, in logical pixels: by default over the components page's scroll area,
    // whose bar shows while the pointer is there, and over nothing that reacts on the other pages.
    int pointer_x = 300, pointer_y = 150;
    // What the page is told on its standard input, each once the last has been answered, before the keys.
    std::vector<std::string> commands = {};
};

struct Case {
    State state;
    char const* mode;
    int scale;
};

std::string name_of(Case const& c)
{
    return fmt::format("{}{}{}-{}@{}x", c.state.page, c.state.name ? "-" : "", c.state.name ? c.state.name : "", c.mode, c.scale);
}

// A connection of the test's own to the X server.
class Connection {
public:
    explicit Connection(std::string const& display)
        : m_connection(xcb_connect(display.c_str(), &m_screen))
    {
    }
    ~Connection() { xcb_disconnect(m_connection); }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    bool set_resources(std::string const& text)
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screen && screens.rem; ++i)
            xcb_screen_next(&screens);
        auto cookie = xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, screens.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
            std::uint32_t(text.size()), text.data());
        auto* error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return !error;
    }

private:
    int m_screen = 0;
    xcb_connection_t* m_connection;
};

// What the gallery shows for a case, once the screen stands still.
std::optional<Image> shown(Case const& c)
{
    // A screen larger than the window, so that the pointer can wait beside it.
    auto size = page_size(c.state.page);
    int screen_width = std::max(1280, size.width * c.scale + 160), screen_height = std::max(800, size.height * c.scale + 160);
    auto display = PrivateDisplay::start(screen_width, screen_height);
    if (!display) {
        ADD_FAILURE() << "no private X server";
        return std::nullopt;
    }
    // The window's scale is the desktop's text scale, read from the resource database. The server
    // forgets its properties when its last client leaves, so the connection that sets it stays.
    Connection resources(display->name());
    if (!resources.set_resources(fmt::format("Xft.dpi: {}\n", 96 * c.scale))) {
        ADD_FAILURE() << "cannot set the resource database";
        return std::nullopt;
    }
    // The pointer starts outside the window, as the window at scale 2 covers the screen's middle: a
    // window that maps under the pointer draws what lies at its top-left corner hovered until the
    // pointer crosses something that reacts to it.
    display->run({ "xdotool", "mousemove", "--sync", std::to_string(screen_width - 1), std::to_string(screen_height - 1) });
    auto gallery = Process::start({ test_program("component_gallery"), c.state.page, c.mode }, display->name(), true);
    auto ready = gallery ? gallery->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready) {
        ADD_FAILURE() << "the gallery never drew";
        return std::nullopt;
    }
    auto info = window_info(*display, ready->substr(6));
    if (!info || info->x != 0 || info->y != 0 || info->width != size.width * c.scale || info->height != size.height * c.scale) {
        ADD_FAILURE() << "the window is not where and as large as asked";
        return std::nullopt;
    }
    display->run({ "xdotool", "mousemove", "--sync", std::to_string(c.state.pointer_x * c.scale), std::to_string(c.state.pointer_y * c.scale) });
    for (auto const& command : c.state.commands) {
        gallery->write_line(command);
        gallery->wait_for(command + " ");
    }
    for (auto const& key : c.state.keys)
        display->run({ "xdotool", "key", key });
    std::optional<Image> last;
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        gallery->write_line("sync");
        gallery->wait_for("sync");
        auto shot = display->screenshot();
        if (!shot)
            continue;
        auto window = crop(*shot, size.width * c.scale, size.height * c.scale);
        if (last && last->rgb == window.rgb)
            return window;
        last = window;
        std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "the screen never stood still";
    return std::nullopt;
}

std::optional<Image> reference(Case const& c)
{
    auto path = std::string(ULVO_SOURCE_DIR) + "/components/tests/gallery/" + name_of(c) + ".png";
    auto converter = Process::start({ "convert", path, "-depth", "8", "ppm:-" }, "", true);
    if (!converter)
        return std::nullopt;
    auto data = converter->read_all();
    converter->wait();
    return image_from_ppm(data);
}

// Every state at scales 1 and 2, Light and Dark, against its picture; a mismatch leaves the screen
// and the faults behind.
void match_references(std::vector<State> const& states)
{
    std::string const out = std::string(ULVO_BINARY_DIR) + "/components/gallery";
    for (auto const& state : states)
        for (int scale : { 1, 2 })
            for (char const* mode : { "light", "dark" }) {
                Case c { state, mode, scale };
                auto want = reference(c);
                ASSERT_TRUE(want) << "no reference picture for " << name_of(c);
                ASSERT_EQ(want->width, page_size(state.page).width * c.scale) << name_of(c);
                auto got = shown(c);
                if (!got)
                    continue;
                auto result = compare(*got, *want);
                if (result.mismatches) {
                    std::filesystem::create_directories(out);
                    write_ppm(*got, out + "/" + name_of(c) + ".ppm");
                    write_ppm(result.diff, out + "/" + name_of(c) + "-diff.ppm");
                }
                EXPECT_EQ(result.mismatches, 0) << name_of(c) << ": the worst is " << result.worst << " at (" << result.worst_x << ", " << result.worst_y << "), "
                                                << result.edges << " pixels forgiven as edges; the screen and the faults (in red) are in " << out;
                ::testing::Test::RecordProperty(name_of(c) + "-edges", result.edges);
            }
}

}

TEST(GalleryX11, MatchesItsReferencePicturesAtScales1And2InLightAndDark)
{
    match_references({ { "components", nullptr, {} }, { "shell", nullptr, {} } });
}

TEST(GalleryX11, ButtonsPageMatchesItsReferencePicturesAtRestAndUnderThePointer)
{
    // The pointer over the primary button, which takes its hover colour.
    match_references({ { "buttons", nullptr, {} }, { "buttons", "hover", {}, 40, 30 } });
}

TEST(GalleryX11, OverlaysPageMatchesItsReferencePicturesClosedAndWithThePopoverOpen)
{
    // Tab moves on from the field to the popover's trigger, and Space opens it.
    match_references({ { "overlays", nullptr, {} }, { "overlays", "popover", { "Tab", "space" } } });
}

TEST(GalleryX11, OverlaysPageMatchesItsReferencePicturesWithTheDialogOpen)
{
    match_references({ { "overlays", "dialog", { "F2" } } });
}

TEST(GalleryX11, FormsPageMatchesItsReferencePicturesClosedAndWithTheSwitchOn)
{
    // Four Tabs pass the three check boxes to the switch, which Space turns on.
    match_references({ { "forms", nullptr, {} }, { "forms", "switched", { "Tab", "Tab", "Tab", "Tab", "space" } } });
}

TEST(GalleryX11, FormsPageMatchesItsReferencePicturesWithASelectOpen)
{
    // Five Tabs pass the three check boxes and the switch on the way to the first select; Down opens it.
    match_references({ { "forms", "open", { "Tab", "Tab", "Tab", "Tab", "Tab", "Down" } } });
}

TEST(GalleryX11, MenusPageMatchesItsReferencePicturesAtRestAndWithADocumentTabUnderThePointer)
{
    // Over the modified second document tab, whose close button takes the place of its dot.
    match_references({ { "menus", nullptr, {} }, { "menus", "hover", {}, 130, 96 } });
}

TEST(GalleryX11, PalettePageMatchesItsReferencePicturesWithAQueryTyped)
{
    // Opened over the field, "sa" typed: the three matching entries under their groups, their matched
    // letters emphasised, the first highlighted. The pointer rests on the backdrop.
    match_references({ { "palette", "typed", { "s", "a" }, 700, 500, { "palette" } } });
}

TEST(GalleryX11, HintsPageMatchesItsReferencePictures)
{
    // The completion menu with its documentation, the signature help with its active parameter in
    // bold, and the find bar folded, its field focused, and unfolded. The pointer rests on nothing.
    match_references({ { "hints", nullptr, {}, 600, 480 } });
}

TEST(GalleryX11, ChromePageMatchesItsReferencePictures)
{
    // The window's own frame inside the band it leaves, which shows only the frame's shadow. The
    // pointer rests on the empty page, where nothing reacts.
    match_references({ { "chrome", nullptr, {} } });
}
