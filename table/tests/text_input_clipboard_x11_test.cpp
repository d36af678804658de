// Text inputs copy and paste with another program, xclip, through the clipboard service the window
// program wires, on a private X server with real keys from xdotool: what arrives is made valid and
// fitted to the field, what leaves is the selection's bytes, and a masked field gives nothing away.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string hex(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

std::string unhex(std::string_view digits)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return out;
}

struct Field {
    std::size_t size = 0;
    std::size_t hash = 0;
    // Empty past 64 KiB, where the program sends only the size and hash.
    std::string text;
};

// The program's three fields (single-line, multi-line, masked) and the points a click focuses them at.
struct Fields {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> app;
    WindowInfo at;
    fs::path scratch = fs::temp_directory_path() / fmt::format("ulvo-clipboard-{}", ::getpid());
    static constexpr int CLICK_Y[3] = { 36, 100, 216 };

    bool open()
    {
        fs::create_directories(scratch);
        display = PrivateDisplay::start(800, 600);
        if (!display || !display->start_window_manager())
            return false;
        app = Process::start({ test_program("text_fields") }, display->name(), true);
        auto ready = app ? app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
        if (!ready || !display->wait_until_managed(ready->substr(6)))
            return false;
        auto info = window_info(*display, ready->substr(6));
        if (!info)
            return false;
        at = *info;
        return true;
    }
    ~Fields()
    {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        display->run(args);
    }
    void focus(int n)
    {
        // A move to where the pointer already is brings no motion for --sync to wait for.
        if (pointer_at != n)
            xdotool({ "mousemove", "--sync", std::to_string(at.x + 40), std::to_string(at.y + CLICK_Y[n]) });
        pointer_at = n;
        xdotool({ "click", "1" });
    }
    int pointer_at = -1;
    void set(int n, std::string_view text) const
    {
        app->write_line(fmt::format("set {} {}", n, hex(text)));
        EXPECT_TRUE(app->wait_for(fmt::format("set {}", n), 20s));
    }
    Field state(int n) const
    {
        app->write_line(fmt::format("state {}", n));
        auto line = app->wait_for(fmt::format("state {} ", n), 20s);
        Field field;
        if (!line) {
            ADD_FAILURE() << "no state";
            return field;
        }
        char digits[131073] = {};
        std::sscanf(line->c_str(), "state %*d %zu %zu %131072s", &field.size, &field.hash, digits);
        field.text = std::string_view(digits) == "-" ? "" : unhex(digits);
        return field;
    }
    // The keys and the commands come on two connections: asked again until the field holds it.
    Field until(int n, std::function<bool(Field const&)> const& holds) const
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        Field last = state(n);
        while (!holds(last) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            last = state(n);
        }
        return last;
    }
    // xclip offers `bytes` as UTF8_STRING and serves them in the background until another owner
    // takes the clipboard; its output goes nowhere, so that the run ends at once.
    void offer(std::string const& bytes) const
    {
        auto file = scratch / "offered";
        std::ofstream(file, std::ios::binary) << bytes;
        auto [status, said] = display->run({ "sh", "-c", fmt::format("xclip -selection clipboard -t UTF8_STRING -i '{}' </dev/null >/dev/null 2>&1", file.string()) });
        EXPECT_EQ(status, 0) << said;
    }
    std::string clipboard() const
    {
        auto [status, said] = display->run({ "xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o" });
        EXPECT_EQ(status, 0);
        return said;
    }
};

TEST(TextInputClipboardX11, PastesFromAndCopiesToAnotherProgram)
{
    Fields fields;
    ASSERT_TRUE(fields.open());

    struct Paste {
        char const* what;
        int field;
        std::string offered;
        std::string expected;
    };
    std::vector<Paste> const pastes {
        { "a line break in a single-line field", 0, "a\r\nb", "a  b" },
        { "a line break in a multi-line field", 1, "a\nb", "a\nb" },
        { "a lone invalid byte", 0, "a\xff"
                                    "b",
            "a\xef\xbf\xbd"
            "b" },
        { "a truncated character", 0, "a\xe6\xbc", "a\xef\xbf\xbd" },
        { "an encoded surrogate", 0, "\xed\xa0\x80z", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz" },
        { "controls, a NUL and a bidi override, kept", 1, std::string("x\0y\x01\xe2\x80\xae", 8), std::string("x\0y\x01\xe2\x80\xae", 8) },
    };
    for (auto const& paste : pastes) {
        fields.set(paste.field, "");
        fields.offer(paste.offered);
        fields.focus(paste.field);
        fields.xdotool({ "key", "ctrl+v" });
        EXPECT_EQ(hex(fields.until(paste.field, [&](Field const& f) { return f.size > 0; }).text), hex(paste.expected)) << paste.what;
    }

    // A 10 MB paste of lines arrives whole.
    std::string large;
    for (int i = 0; large.size() < 10'000'000; ++i)
        large += fmt::format("pasted line {:07} of about sixty bytes, again and again\n", i);
    fields.set(1, "");
    fields.offer(large);
    fields.focus(1);
    fields.xdotool({ "key", "ctrl+v" });
    Field pasted = fields.until(1, [&](Field const& f) { return f.size == large.size(); });
    EXPECT_EQ(pasted.size, large.size());
    EXPECT_EQ(pasted.hash, std::hash<std::string_view> {}(large));

    // A mixed-script selection leaves as its very bytes.
    std::string const mixed = "h\xc3\xa9llo \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80 \xe6\xbc\xa2\xe5\xad\x97";
    fields.set(0, mixed);
    fields.focus(0);
    fields.xdotool({ "key", "ctrl+a", "ctrl+c" });
    auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string read = fields.clipboard();
    while (read != mixed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        read = fields.clipboard();
    }
    EXPECT_EQ(hex(read), hex(mixed));

    // A masked field's copy leaves the other program's content in place. The key typed after it
    // shows that the copy has been taken before the clipboard is read.
    fields.offer("kept");
    fields.set(2, "hunter2");
    fields.focus(2);
    fields.xdotool({ "key", "ctrl+a", "ctrl+c", "x" });
    EXPECT_EQ(fields.until(2, [](Field const& f) { return f.text == "x"; }).text, "x");
    EXPECT_EQ(fields.clipboard(), "kept");
}

}
