// A tiny input method for the X11 tests, speaking XIM through xcb-imdkit's server side. It serves
// as "ivratest": the key "k" starts a composition "かん" (caret after both characters), the key "j"
// commits "漢字" and ends the composition; the key "h" is held back until another key is pressed, as
// a busy input method answers late, and then goes back ahead of it; every other key goes back to
// the client untouched.
// It prints "ready" once it is registered, "ic" as a client's input context is made (keys sent
// before it reach the client untouched), the spot location it was last told, as "spot X Y", and
// "reset" when a client drops its composition.

#include <xcb-imdkit/imdkit.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keycodes of the server's default us layout.
constexpr std::uint8_t KEY_K = 45;
constexpr std::uint8_t KEY_J = 44;
constexpr std::uint8_t KEY_H = 43;

std::vector<xcb_key_press_event_t> g_held;

void say(std::string const& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Compound text with one UTF-8 segment, as current input methods send it.
struct Text {
    std::string value;
    char const* bytes;
    std::size_t length;
    explicit Text(char const* utf8)
        : value(std::string("\x1b%G") + utf8 + "\x1b%@")
        , bytes(value.c_str())
        , length(value.size())
    {
    }
};

void callback(xcb_im_t* im, xcb_im_client_t*, xcb_im_input_context_t* ic, xcb_im_packet_header_fr_t const* header, void*, void* arg, void*)
{
    if (header->major_opcode == XCB_XIM_CREATE_IC)
        say("ic");
    if (header->major_opcode == XCB_XIM_SET_IC_VALUES || header->major_opcode == XCB_XIM_CREATE_IC) {
        auto const* attributes = xcb_im_input_context_get_preedit_attr(ic);
        if (attributes && (xcb_im_input_context_get_preedit_attr_mask(ic) & XCB_XIM_XNSpotLocation_MASK))
            say("spot " + std::to_string(attributes->spot_location.x) + " " + std::to_string(attributes->spot_location.y));
        return;
    }
    if (header->major_opcode == XCB_XIM_RESET_IC) {
        say("reset");
        return;
    }
    if (header->major_opcode != XCB_XIM_FORWARD_EVENT)
        return;
    auto* key = static_cast<xcb_key_press_event_t*>(arg);
    bool press = (key->response_type & 0x7f) == XCB_KEY_PRESS;
    if (key->detail == KEY_K) {
        if (press) {
            xcb_im_preedit_start_callback(im, ic);
            Text text("かん");
            xcb_im_preedit_draw_fr_t frame {};
            frame.caret = 2;
            frame.chg_first = 0;
            frame.chg_length = 0;
            frame.status = 0;
            frame.length_of_preedit_string = std::uint16_t(text.length);
            frame.preedit_string = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.bytes));
            xcb_im_preedit_draw_callback(im, ic, &frame);
        }
        return;
    }
    if (key->detail == KEY_J) {
        if (press) {
            Text text("漢字");
            xcb_im_commit_string(im, ic, XCB_XIM_LOOKUP_CHARS, text.bytes, std::uint32_t(text.length), 0);
            xcb_im_preedit_done_callback(im, ic);
        }
        return;
    }
    if (key->detail == KEY_H) {
        g_held.push_back(*key);
        return;
    }
    if (press) {
        for (auto& held : g_held)
            xcb_im_forward_event(im, ic, &held);
        g_held.clear();
    }
    xcb_im_forward_event(im, ic, key);
}

}

int main()
{
    int screen_number = 0;
    auto* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection))
        return 1;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    auto window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    std::uint32_t styles[] = {
        XCB_IM_PreeditCallbacks | XCB_IM_StatusNothing,
        XCB_IM_PreeditPosition | XCB_IM_StatusNothing,
        XCB_IM_PreeditNothing | XCB_IM_StatusNothing,
    };
    xcb_im_styles_t style_list { 3, styles };
    xcb_im_trigger_keys_t no_keys { 0, nullptr };
    char compound[] = "COMPOUND_TEXT";
    xcb_im_encoding_t encodings[] = { compound };
    xcb_im_encodings_t encoding_list { 1, encodings };
    auto* im = xcb_im_create(connection, screen_number, window, "ivratest", XCB_IM_ALL_LOCALES, &style_list,
        &no_keys, &no_keys, &encoding_list, 0, callback, nullptr);
    if (!im || !xcb_im_open_im(im))
        return 1;
    xcb_flush(connection);
    say("ready");
    while (auto* event = xcb_wait_for_event(connection)) {
        xcb_im_filter_event(im, event);
        std::free(event);
        xcb_flush(connection);
    }
    xcb_im_close_im(im);
    xcb_im_destroy(im);
    xcb_disconnect(connection);
    return 0;
}
