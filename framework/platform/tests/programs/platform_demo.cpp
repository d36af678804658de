// Opens one window that draws the demo scene and reports every platform input event on standard
// output, one line each; commands on standard input drive the window. Used by the X11 tests, and with
// --wayland by the Wayland tests; --size W H opens the window that large instead of the scene's size;
// --text-field gives its field a text of its own.
//
// Commands: cursor <style number> | active | keyboard | zoom | minimize | fullscreen | decorations client|server |
// inset <logical pixels> | move-on-press | resize-on-press <edge number> | bounds | frame | frames | move-red <x> <y> [<mark x> <mark y>]... |
// stripes <seed> | presented | present-path |
// clipboard-write <text> | clipboard-read | selection-own <type>=<file>... | selection-owner |
// selection-types | selection-read <type> <file> | drag-on-press <type>=<file>... | drop-window |
// decorated | renderer | masked | accessible | stall <ms> | quit
// An input method (XIM when XMODIFIERS names one, or the compositor's through text-input-v3) reports
// as ime-commit, ime-preedit and ime-unmark.

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/desktop_selection.h"
#include "framework/platform/desktop_drag.h"
#include "framework/platform/tests/demo_scene.h"
#include "framework/platform/wayland/wayland_platform.h"
#include "framework/platform/wayland/wayland_window.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"

using namespace ivra;
using namespace ivra::platform;

namespace {

// Names joined with "+" in a fixed order whatever was pressed first: control and shift give
// "ctrl+shift". None at all gives "-", so the field is never empty in a line.
std::string modifier_text(Modifiers modifiers)
{
    std::string text;
    auto add = [&](bool on, char const* name) {
        if (!on)
            return;
        if (!text.empty())
            text += '+';
        text += name;
    };
    add(modifiers.control, "ctrl");
    add(modifiers.alt, "alt");
    add(modifiers.shift, "shift");
    add(modifiers.platform, "super");
    add(modifiers.function, "fn");
    return text.empty() ? "-" : text;
}

char const* button_name(MouseButton button)
{
    switch (button) {
    case MouseButton::Left: return "left";
    case MouseButton::Right: return "right";
    case MouseButton::Middle: return "middle";
    case MouseButton::Back: return "back";
    case MouseButton::Forward: return "forward";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

void say(std::string const& line)
{
    // Each line is flushed, so that a test reading through a pipe sees it when it happens.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The visitor behind `describe`, with one line of text for each kind of event.
struct Describe {
    std::string operator()(KeyDownEvent const& e) const
    {
        // A key that produces no text shows "-".
        return fmt::format("key-down {} text={} mods={} held={}", e.keystroke.key, e.keystroke.produced_text.value_or("-"),
            modifier_text(e.keystroke.modifiers), e.is_held ? 1 : 0);
    }
    std::string operator()(KeyUpEvent const& e) const { return fmt::format("key-up {}", e.keystroke.key); }
    std::string operator()(ModifiersChangedEvent const& e) const
    {
        return fmt::format("modifiers {} capslock={}", modifier_text(e.modifiers), e.capslock ? 1 : 0);
    }
    std::string operator()(MouseDownEvent const& e) const
    {
        return fmt::format("down {} {} {} count={}", button_name(e.button), e.position.x.value, e.position.y.value, e.click_count);
    }
    std::string operator()(MouseUpEvent const& e) const
    {
        return fmt::format("up {} {} {} count={}", button_name(e.button), e.position.x.value, e.position.y.value, e.click_count);
    }
    std::string operator()(MouseMoveEvent const& e) const
    {
        return fmt::format("move {} {} pressed={}", e.position.x.value, e.position.y.value, e.pressed_button ? button_name(*e.pressed_button) : "-");
    }
    std::string operator()(MouseExitedEvent const& e) const { return fmt::format("exited {} {}", e.position.x.value, e.position.y.value); }
    std::string operator()(ScrollWheelEvent const& e) const
    {
        return fmt::format("scroll {} {} {}", e.delta.unit == ScrollDelta::Unit::Lines ? "lines" : "pixels", e.delta.x, e.delta.y);
    }
    // Catches the events without an overload of their own. A new event type therefore compiles and
    // prints "other" until it gets one.
    template<typename Other>
    std::string operator()(Other const&) const { return "other"; }
};

std::string describe(PlatformInput const& input)
{
    return std::visit(Describe {}, input);
}

// "type=file" words: each type with the bytes of its file (types may hold "=", paths do not).
base::DesktopSelection::Offer forms_of(std::istringstream& words)
{
    base::DesktopSelection::Offer offer;
    for (std::string word; words >> word;) {
        // Split at the last "=": "text/plain;charset=utf-8=a.txt" gives the type
        // "text/plain;charset=utf-8" and the file "a.txt". Words are cut at white space, so
        // neither part can hold any.
        auto equals = word.rfind('=');
        if (equals == std::string::npos)
            continue;
        // A file that cannot be opened gives an empty form, not an error.
        std::ifstream file(word.substr(equals + 1), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        offer.emplace_back(word.substr(0, equals), std::make_shared<std::string const>(std::move(bytes)));
    }
    return offer;
}

// The bytes of `text` before its UTF-16 unit `units`, or all of them.
std::size_t byte_at_unit(std::string const& text, std::size_t units)
{
    // Steps through whole UTF-8 characters and adds up their UTF-16 units. In "é😀", unit 1 is byte
    // 2 and unit 3 is byte 6. Unit 2 falls inside the emoji's pair and gives 6 too, as a character
    // is never split.
    std::size_t at = 0;
    for (std::size_t counted = 0; at < text.size() && counted < units;) {
        // `at` stands on the first byte of a character, whose value tells the length. This holds
        // only for valid UTF-8.
        auto lead = static_cast<unsigned char>(text[at]);
        auto length = lead < 0x80 ? 1u : lead < 0xe0 ? 2u
            : lead < 0xf0                            ? 3u
                                                     : 4u;
        // Characters of four bytes take a surrogate pair in UTF-16, all others one unit.
        counted += length == 4 ? 2 : 1;
        at += length;
    }
    // A last character that is cut short would carry `at` past the end.
    return std::min(at, text.size());
}

// A text field that reports what the input method does to it. Without text it only reports; with
// --text-field it keeps what is committed, its caret at the end, tells the input method the text
// around the caret, and reports the whole text after each change as ime-text.
class ReportingInput final : public InputHandler {
public:
    explicit ReportingInput(bool keeps_text)
        : m_keeps_text(keeps_text)
    {
    }
    std::optional<TextSelection> selected_text_range(bool) override
    {
        if (m_keeps_text) {
            // Nothing is ever selected: the range is empty and sits after the last unit.
            auto caret = units(m_text);
            return TextSelection { { caret, caret }, false };
        }
        // Without a text of its own, the field answers with the marked range, or with 0..0 when
        // nothing is composed.
        return TextSelection { m_marked.value_or(TextRange {}), false };
    }
    std::optional<TextRange> marked_text_range() override { return m_marked; }
    std::optional<std::string> text_for_range(TextRange range, TextRange& adjusted) override
    {
        if (!m_keeps_text)
            return std::nullopt;
        auto length = units(m_text);
        // Clamps the range to the text and tells the caller what was used. With "é😀", which is 3
        // units, a request for 1..9 becomes 1..3 and returns the emoji, bytes 2 to 6. A reversed
        // range becomes empty at its start.
        adjusted = { std::min(range.start, length), std::min(std::max(range.start, range.end), length) };
        auto from = byte_at_unit(m_text, adjusted.start);
        return m_text.substr(from, byte_at_unit(m_text, adjusted.end) - from);
    }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& text) override
    {
        say("ime-commit " + text);
        // Committing ends the composition, whether or not the field keeps text.
        m_marked.reset();
        if (!m_keeps_text)
            return;
        auto caret = units(m_text);
        // Without a range the text goes in at the caret, which is the end. With one, that stretch
        // is replaced: in "é😀", range 1..3 and an empty text cut bytes 2 to 6 and leave "é".
        auto replaced = range.value_or(TextRange { caret, caret });
        auto from = byte_at_unit(m_text, replaced.start);
        auto to = byte_at_unit(m_text, std::max(replaced.start, replaced.end));
        m_text = m_text.substr(0, from) + text + m_text.substr(to);
        say("ime-text " + m_text);
    }
    void replace_and_mark_text_in_range(std::optional<TextRange>, std::string const& text, std::optional<TextRange> selected) override
    {
        // The preedit is reported but never put into m_text, so ime-text shows committed text
        // alone. The caret is -1 when the input method gives none.
        say(fmt::format("ime-preedit {} caret={}", text, selected ? int(selected->start) : -1));
        // An empty preedit means that the composition is gone, so the mark is cleared.
        m_marked = text.empty() ? std::nullopt : std::optional(TextRange { 0, selected ? selected->start : 0 });
    }
    void unmark_text() override
    {
        say("ime-unmark");
        m_marked.reset();
    }
    std::optional<LogicalBounds> bounds_for_range(TextRange) override { return caret(); }
    std::optional<LogicalBounds> ime_cursor_bounds() override { return caret(); }

private:
    // One fixed place, whatever range is asked for, since the field has no layout to measure.
    static LogicalBounds caret() { return { { px(30), px(40) }, { px(1), px(16) } }; }
    // The length in UTF-16 units, the measure of all ranges here. Continuation bytes count
    // nothing, a lead byte of 0xF0 or more counts two, others one: "é😀" gives 1 + 2 = 3. Its unit
    // counts must agree with those of `byte_at_unit`.
    static std::size_t units(std::string const& text)
    {
        std::size_t count = 0;
        for (unsigned char byte : text)
            count += (byte & 0xC0) == 0x80 ? 0 : byte >= 0xF0 ? 2
                                                              : 1;
        return count;
    }
    bool m_keeps_text;
    std::string m_text;
    // Set while a composition is in progress, and empty once it is committed, unmarked or emptied.
    std::optional<TextRange> m_marked;
};

}

int main(int argc, char** argv)
{
    bool wayland = false;
    bool animate = false;
    bool client_decorations = false;
    bool text_field = false;
    DeviceSize size = demo::SIZE;
    for (int i = 1; i < argc; ++i) {
        // Taken only when two more words follow; otherwise it is passed over like any unknown
        // argument. The numbers go through std::stoi, which throws on anything else.
        if (std::string(argv[i]) == "--size" && i + 2 < argc) {
            size = { std::stoi(argv[i + 1]), std::stoi(argv[i + 2]) };
            i += 2;
            continue;
        }
        client_decorations |= std::string(argv[i]) == "--client-decorations";
        wayland |= std::string(argv[i]) == "--wayland";
        animate |= std::string(argv[i]) == "--animate";
        text_field |= std::string(argv[i]) == "--text-field";
    }
    // Either backend ends up behind the common interface. The `wayland` flag remembers which one
    // it is, and the downcasts further down depend on it.
    std::unique_ptr<Platform> connected;
    if (wayland) {
        auto opened = wayland::WaylandPlatform::connect();
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().text().c_str());
            return 1;
        }
        connected = std::move(*opened);
    } else {
        auto opened = x11::X11Platform::connect();
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().text().c_str());
            return 1;
        }
        connected = std::move(*opened);
    }
    auto& platform = *connected;
    WindowParams params;
    params.bounds = { { px(100), px(100) }, { px(float(size.width)), px(float(size.height)) } };
    params.title = "ivra demo";
    params.app_id = "ivra-demo";
    params.minimum_size = LogicalSize { px(200), px(150) };
    // Without the option, the default in WindowParams stands.
    if (client_decorations)
        params.decorations = Decorations::Client;
    auto opened = platform.open_window(params);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        return 1;
    }
    // Only a reference: `opened` keeps the ownership, and the window lives until drop-window
    // resets it.
    auto& window = **opened;
    // Built after the window, since the pictures go into that window's own atlas.
    auto scene = demo::build(*window.sprite_atlas());

    bool announced = false;
    enum class OnPress { Nothing,
        Move,
        Resize } on_press
        = OnPress::Nothing;
    ResizeEdge resize_edge = ResizeEdge::BottomRight;
    std::optional<DesktopDragData> drag_on_press;

    // Animating, every frame asks for the next, as an animation does.
    int frames = 0;
    // Draws whatever `scene` holds at that moment. Commands change the picture by assigning to
    // `scene` and asking for a frame.
    window.on_request_frame([&](RequestFrameOptions) {
        if (auto drawn = window.draw(scene); !drawn) {
            std::fprintf(stderr, "%s\n", drawn.error().text().c_str());
            platform.quit();
            return;
        }
        // Reached only after a successful draw, so failed ones are not counted.
        ++frames;
        if (animate)
            window.request_another_frame();
        // The ready line waits for the first drawn frame, so a test that has read it knows that
        // the scene was drawn. On X11 it also carries the window's id in hex.
        if (!announced) {
            announced = true;
            if (wayland)
                say("ready wayland");
            else
                say(fmt::format("ready 0x{:x}", static_cast<x11::X11Window&>(window).id()));
        }
    });
    window.on_input([&](PlatformInput input) {
        say(describe(input));
        // The event is reported first, then what was armed is carried out. The exchange empties
        // drag_on_press, so one command starts at most one drag.
        if (auto const* down = std::get_if<MouseDownEvent>(&input); down && down->button == MouseButton::Left && drag_on_press) {
            auto data = std::make_shared<DesktopDragData const>(*std::exchange(drag_on_press, std::nullopt));
            say(fmt::format("drag-started {}", window.start_drag_out({ data, type_id<DesktopDragData>() }) ? 1 : 0));
        }
        // The move or resize starts inside the press handler because window systems tie it to the
        // button being down.
        if (auto const* down = std::get_if<MouseDownEvent>(&input); down && down->button == MouseButton::Left) {
            if (on_press == OnPress::Move)
                window.start_window_move();
            else if (on_press == OnPress::Resize)
                window.start_window_resize(resize_edge);
            // One press uses up the order; the next needs a new command.
            on_press = OnPress::Nothing;
        }
        return DispatchEventResult {};
    });
    window.on_close([&] { platform.quit(); });
    window.set_input_handler(std::make_shared<ReportingInput>(text_field));
    window.on_resize([&](LogicalSize size, float) { say(fmt::format("resized {} {}", size.width.value, size.height.value)); });
    // Only Wayland runs print these lines. On X11 the `active` command asks for the state instead.
    if (wayland) {
        window.on_active_status_change([&](bool active) { say(fmt::format("activated {}", active ? 1 : 0)); });
        window.on_hover_status_change([&](bool hovered) { say(fmt::format("hovered {}", hovered ? 1 : 0)); });
    }

    auto dispatcher = platform.dispatcher();
    // Runs one command line on the main thread: the first word picks the branch, which reads its
    // arguments from the same stream. Missing or malformed numbers come out as 0.
    auto command = [&](std::string line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "quit") {
            platform.quit();
        } else if (verb == "cursor") {
            int style = 0;
            words >> style;
            // The number is cast unchecked, so it must be that of an existing style; the same goes
            // for the edge of resize-on-press.
            platform.set_cursor_style(CursorStyle(style));
            say("cursor-set");
        } else if (verb == "zoom") {
            window.zoom();
        } else if (verb == "minimize") {
            window.minimize();
        } else if (verb == "fullscreen") {
            window.toggle_fullscreen();
        } else if (verb == "decorations") {
            std::string kind;
            words >> kind;
            // Any word other than "client" asks for server decorations.
            window.request_decorations(kind == "client" ? Decorations::Client : Decorations::Server);
            say("decorations-set");
        } else if (verb == "inset") {
            float inset = 0;
            words >> inset;
            window.set_client_inset(inset);
            say("inset-set");
        } else if (verb == "move-on-press") {
            // Nothing moves yet; the input handler acts on the next left press.
            on_press = OnPress::Move;
            say("armed");
        } else if (verb == "resize-on-press") {
            int edge = 0;
            words >> edge;
            resize_edge = ResizeEdge(edge);
            on_press = OnPress::Resize;
            say("armed");
        } else if (verb == "bounds") {
            auto bounds = window.window_bounds();
            say(fmt::format("bounds {} {} {} {} state={}", bounds.bounds.origin.x.value, bounds.bounds.origin.y.value,
                bounds.bounds.size.width.value, bounds.bounds.size.height.value, int(bounds.state)));
        } else if (verb == "frame") {
            window.request_another_frame();
        } else if (verb == "frames") {
            say(fmt::format("frames {}", frames));
        } else if (verb == "move-red") {
            float x = 0, y = 0;
            words >> x >> y;
            std::vector<DevicePoint> marks;
            // Reads as many pairs as there are; a single number left at the end is dropped.
            for (float mark_x = 0, mark_y = 0; words >> mark_x >> mark_y;)
                marks.push_back({ mark_x, mark_y });
            scene = demo::build(*window.sprite_atlas(), { x, y }, marks);
            // A new scene is not shown by itself; without this request the old picture would stay.
            window.request_another_frame();
            say("moved");
        } else if (verb == "stripes") {
            int seed = 0;
            words >> seed;
            scene = demo::stripes(size, seed);
            window.request_another_frame();
            say("striped");
        } else if (verb == "present-path") {
            // The X11 cast is reached only when `wayland` is false; `presented` below is guarded
            // the same way and answers 0 on Wayland.
            say(fmt::format("present-path {}", wayland ? "swap" : static_cast<x11::X11Window&>(window).presents_through_shared_memory() ? "shared"
                                                                                                                                        : "socket"));
        } else if (verb == "presented") {
            say(fmt::format("presented {}", wayland ? 0 : static_cast<x11::X11Window&>(window).presented_frames()));
        } else if (verb == "animate") {
            int on = 0;
            words >> on;
            animate = on != 0;
            // The frame callback keeps the animation going by asking for the next frame, but
            // something must ask for the first. Switched off, it ends by itself after the frame
            // already asked for.
            if (animate)
                window.request_another_frame();
            say("animate-set");
        } else if (verb == "accessible") {
            // A window with one button, for a client on the accessibility bus named in the
            // environment; what it asks of the window is said as it comes.
            accessibility::AdapterHandlers handlers;
            // The scale is taken when the command runs, so a later change does not reach the tree.
            handlers.activated = [scale = double(window.scale_factor())] {
                accessibility::TreeUpdate tree;
                tree.tree = accessibility::TreeDescription {};
                accessibility::Node root;
                root.role = accessibility::Role::Window;
                root.label = "ivra demo";
                // Refers to the button by its id, the 1 it is paired with in tree.nodes below.
                root.children = { 1 };
                accessibility::Node button;
                button.role = accessibility::Role::Button;
                button.label = "Press";
                // Logical edges turned into device pixels: at scale 2 they become 20, 40, 180 and
                // 100.
                button.bounds = std::array { 10 * scale, 20 * scale, 90 * scale, 50 * scale };
                button.actions = accessibility::action_bit(accessibility::Action::Click);
                tree.nodes = { { 0, std::move(root) }, { 1, std::move(button) } };
                return tree;
            };
            // The request is only reported; nothing is pressed.
            handlers.action = [](accessibility::ActionRequest request) { say(fmt::format("a11y-action {} {}", accessibility::action_name(request.action), request.target)); };
            handlers.deactivated = [] {};
            window.set_accessibility_handlers(std::move(handlers));
            say("accessible-set");
        } else if (verb == "scale") {
            say(fmt::format("scale {}", window.scale_factor()));
        } else if (verb == "active") {
            say(fmt::format("active {}", window.is_active() ? 1 : 0));
        } else if (verb == "decorated") {
            say(fmt::format("decorated {}", window.window_decorations() == Decorations::Server ? "server" : "client"));
        } else if (verb == "masked") {
            // The field takes a password from now on (text-input-v3's purpose 8).
            window.update_text_input_hints({ 8, 0, 0, 0 });
            say("masked-set");
        } else if (verb == "renderer") {
            // The cast is valid only on Wayland, and `&&` keeps X11 away from it, so X11 answers
            // "egl".
            bool shm = wayland && static_cast<wayland::WaylandWindow&>(window).draws_through_shm();
            say(fmt::format("renderer {}", shm ? "shm" : "egl"));
        } else if (verb == "keyboard") {
            // A surface without a shell role, as wl-paste makes, takes the keyboard without
            // deactivating the window.
            bool typed_into = wayland && static_cast<PlatformWindow*>(static_cast<wayland::WaylandPlatform&>(platform).keyboard_focus()) == &window;
            say(fmt::format("keyboard {}", typed_into ? 1 : 0));
        } else if (verb == "clipboard-write") {
            std::string text;
            // Skips the blanks after the verb and takes the rest of the line, so the text may
            // contain spaces.
            std::getline(words >> std::ws, text);
            platform.write_to_clipboard({ text });
            say("clipboard-written");
        } else if (verb == "clipboard-read") {
            auto item = platform.read_from_clipboard();
            say(fmt::format("clipboard {}", item ? item->text : "<none>"));
        } else if (verb == "selection-own") {
            auto selection = base::desktop_selection();
            // Without a desktop selection an error takes the place of the result, so one reply
            // covers both failures.
            auto owned = selection ? selection->own(forms_of(words)) : base::Error::not_found("no desktop selection");
            say(owned ? "selection-owned" : "selection-error " + owned.error().text());
        } else if (verb == "selection-owner") {
            auto selection = base::desktop_selection();
            auto owner = selection ? selection->owner() : base::DesktopSelection::Owner::None;
            say(fmt::format("selection-owner {}", owner == base::DesktopSelection::Owner::Us ? "us" : owner == base::DesktopSelection::Owner::Other ? "other"
                                                                                                                                                    : "none"));
        } else if (verb == "selection-types") {
            auto selection = base::desktop_selection();
            auto types = selection ? selection->types() : std::nullopt;
            std::string line = "selection-types";
            for (auto const& type : types.value_or(std::vector<std::string> {}))
                line += " " + type;
            // No list at all is reported as "none", whereas an empty list leaves the bare verb.
            say(types ? line : "selection-types none");
        } else if (verb == "selection-read") {
            std::string type, path;
            words >> type >> path;
            auto selection = base::desktop_selection();
            auto read = selection ? selection->receive(type) : base::Error::not_found("no desktop selection");
            // Three outcomes: the read failed, it worked but there is nothing of that type, or the
            // bytes are here.
            if (!read) {
                say("selection-error " + read.error().text());
            } else if (!*read) {
                say("selection-absent");
            } else {
                // The file is closed at the end of this statement, before the reply that tells the
                // test to look at it.
                std::ofstream(path, std::ios::binary) << **read;
                say(fmt::format("selection-read {}", (*read)->size()));
            }
        } else if (verb == "drag-on-press") {
            // The files are read now, not at the press, so later changes to them do not reach the
            // drag.
            drag_on_press = DesktopDragData { forms_of(words) };
            say("armed");
        } else if (verb == "drop-window") {
            // The program lives on without a window; what it put on the clipboard stays on offer.
            opened->reset();
            say("window-dropped");
        } else if (verb == "stall") {
            // The main thread stops answering the compositor for a while, as a hung program does.
            int ms = 0;
            words >> ms;
            // Said before the sleep, so that a test knows when the silence begins.
            say("stalling");
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            say("stalled");
        } else {
            // A mistyped command is reported and the program goes on.
            say("unknown " + verb);
        }
    };

    // Commands arrive on a thread of their own and run on the main thread, which sleeps meanwhile.
    std::thread reader([dispatcher, &command] {
        std::string line;
        // Each line is copied into its closure, as this thread overwrites `line` with the next one
        // while the main thread may still be busy. Equal priority lets the commands run in the
        // order they came.
        while (std::getline(std::cin, line))
            dispatcher->dispatch_on_main_thread([line, &command] { command(line); }, Priority::Medium);
        // The end of the input counts as quit, so the program does not outlive the test that feeds
        // it.
        dispatcher->dispatch_on_main_thread([&command] { command("quit"); }, Priority::Medium);
    });
    // Not joined, because the thread may still be blocked reading when quit ends the loop, and a
    // join would then hang.
    reader.detach();

    // Blocks until something calls platform.quit: the quit command, the end of the input, the
    // window closing or a failed draw. `command` and the other locals used by the callbacks stay
    // alive meanwhile.
    platform.run({});
    return 0;
}
