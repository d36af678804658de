// Three text inputs on the program's one clipboard service, as the window program wires it, for
// tests of copy and paste with other programs: a single-line field (field 0, at 20, 20), a
// multi-line one (field 1, at 20, 80) and a masked one (field 2, at 20, 200), each 440 wide, in a
// window of 640 x 420 titled "Ulvo Text Fields". Reports "ready 0x<window>" once the window is
// drawn. Commands on standard input:
//   "set <n> <hex>"  gives field n the text of those bytes;
//   "state <n>"      answers "state <n> <bytes> <hash> <hex>", the hex left out ("-") past 64 KiB;
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "components/assets/assets.h"
#include "components/forms/text/text_input.h"
#include "components/init.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/tests/window_fixture.h"
#include "table/desktop.h"

using namespace ivra;
using elements::div::div;
using testing::say;
using testing::TestView;
using ulvo_ivra_component::forms::text::TextInput;

namespace {

// Two lower-case digits a byte. The loop reads unsigned chars so that bytes from 0x80 up stay
// positive: 0xe9 gives "e9".
std::string hex(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

// Undoes hex() pair by pair: "6869" gives "hi". A last digit without a partner is dropped, and no
// digits give an empty text. The input must be hex, since stoi throws on a pair such as "zz".
std::string unhex(std::string_view digits)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return out;
}

// Shared by the window's view and the command handler, both of which hold it by reference, so it
// must outlive the run. An input's index is the field number used in commands, and the window
// stays empty until it has opened.
struct Fields {
    std::vector<Entity<TextInput>> inputs;
    std::optional<WindowHandle<TestView>> window;
};

// Runs whenever the view renders and indexes three inputs, so all of them must exist before the
// view does.
ElementBox tree(Fields& fields)
{
    // Absolute placement keeps each field at fixed window coordinates, whatever the others hold,
    // so a test can aim its clicks by number.
    auto place = [](float y, float height) {
        return div().style([&](StyleRefinement& s) {
            s.position = Position::Absolute;
            s.extras().inset.left = Length::pixels(20);
            s.extras().inset.top = Length::pixels(y);
            s.size.width = Length::pixels(440);
            s.size.height = Length::pixels(height);
        });
    };
    return ElementBox::make(div()
                                .size(Length::pixels(640), Length::pixels(420))
                                .bg(Hsla::white())
                                .text_color(Hsla::black())
                                .child(ElementBox::make(place(20, 32).child(into_element(fields.inputs[0]))))
                                .child(ElementBox::make(place(80, 96).child(into_element(fields.inputs[1]))))
                                .child(ElementBox::make(place(200, 32).child(into_element(fields.inputs[2])))));
}

void launch(App& app, Fields& fields)
{
    app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
    // Quitting here leaves the window unset and the inputs empty, the state in which the command
    // handler ignores every line.
    if (auto started = ulvo_ivra_component::init(app); !started) {
        std::fprintf(stderr, "%s\n", started.error().text().c_str());
        app.quit();
        return;
    }
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(640), px(420) } } };
    options.titlebar = TitlebarOptions { SharedString("Ulvo Text Fields"), std::nullopt, false };
    auto opened = app.open_window<TestView>(options, [&](Window& window, App& app) {
        // The order of creation fixes the numbers: 0 stays single-line, 1 becomes multi-line and 2
        // masked.
        for (int kind = 0; kind < 3; ++kind)
            fields.inputs.push_back(app.new_entity<TextInput>([&](Context<TextInput>& cx) {
                TextInput field(window, cx);
                if (kind == 1)
                    field.multi_line(3, 3);
                if (kind == 2)
                    field.masked(true);
                return field;
            }));
        return app.new_entity<TestView>([&](auto&) { return TestView { [&fields](Window&, Context<TestView>&) { return tree(fields); } }; });
    });
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    fields.window = *opened;
    // Reported from a frame callback rather than at once, so that a test waiting for the line does
    // not send input to a window still undrawn.
    app.update_window(opened->id(), [](Window& window, App&) { window.on_next_frame([](Window& window, App&) { say("ready " + testing::x11_window_id(window)); }); });
    app.activate(true);
}

}

// The fields live here, outside both callbacks, because launch fills them and later command lines
// read them.
int main()
{
    ulvo_table::wire_desktop_services();
    Fields fields;
    return testing::run_on_x11([&](App& app) { launch(app, fields); }, [&fields](App& app, std::string const& line) {
        auto words = line.find(' ');
        std::string command = line.substr(0, words);
        std::string rest = words == std::string::npos ? "" : line.substr(words + 1);
        // The field number is the first character alone. With no argument it becomes 3, one past
        // the last field; a character below '0' wraps round to a huge number. The check below
        // drops both.
        std::size_t n = rest.empty() ? 3 : std::size_t(rest[0] - '0');
        // A line for an unknown field, or one that comes before the window is open, gets no
        // answer.
        if (n >= fields.inputs.size() || !fields.window)
            return;
        if (command == "set") {
            // Skips the field digit and the space: "set 1 6869" leaves "1 6869" in rest, and
            // "6869" becomes "hi". A bare "set 1" empties the field.
            std::string text = unhex(rest.size() > 2 ? std::string_view(rest).substr(2) : std::string_view());
            app.update_entity(fields.inputs[n], [&](TextInput& field, Context<TextInput>& cx) { field.set_value(text, cx); });
            app.update_window(fields.window->id(), [](Window& window, App&) { window.refresh(); });
            // Said once the value is in place, so a test can wait for it before going on.
            say(fmt::format("set {}", n));
        } else if (command == "state") {
            std::string const& text = app.read(fields.inputs[n]).text();
            // The size counts bytes, not characters. A text of 65536 bytes is still sent, as
            // 131072 digits; one byte more gives "-", leaving size and hash to compare by. The
            // hash is the standard library's own, so it is only comparable with one computed by
            // the same implementation. An empty text leaves nothing after the last space.
            say(fmt::format("state {} {} {} {}", n, text.size(), std::hash<std::string_view> {}(text), text.size() <= 65536 ? hex(text) : "-"));
        } });
}
