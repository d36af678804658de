/*
 * Connects windows to an X input method through xcb-imdkit and turns what it sends into UTF-8 for
 * each window's callbacks. Everything is asynchronous: opening the connection leads to on_open,
 * which starts creating input contexts, and each answer arrives in on_create_ic. Until a window
 * has its context, focus, enabled state and caret spot are only recorded, and they are sent once
 * the context exists. Keys go out through forward_key and come back as a forwarded key, committed
 * text or a composition. Losing the connection drops the contexts but keeps the recorded state.
 */
#include "framework/platform/x11/x11_input_method.h"

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imclient.h>

#include <iconv.h>

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "base/utf8.h"

namespace ivra::platform::x11 {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::x11";

constexpr std::string_view UTF8_SEGMENT_START = "\x1b%G";
constexpr std::string_view UTF8_SEGMENT_END = "\x1b%@";

// The pointer is the `this` handed over with the callbacks, so the object must stay at one address
// while the library can still call back.
X11InputMethod& self_of(void* user_data)
{
    return *static_cast<X11InputMethod*>(user_data);
}

// The two-byte sets compound text designates with ESC $ ( F (into the left half) or ESC $ ) F (the
// right half), by their EUC encodings, which are the same two bytes with the high bit set.
char const* two_byte_set(char final)
{
    // Null for a set not listed here; the caller then writes a single U+FFFD for the whole run.
    switch (final) {
    case 'A': return "EUC-CN";
    case 'B': return "EUC-JP";
    case 'C': return "EUC-KR";
    default: return nullptr;
    }
}

// The characters of a two-byte set's run, U+FFFD for a pair the set does not hold; spaces and
// controls between them pass as they are.
void append_two_byte_run(std::string& result, char const* charset, std::string_view run)
{
    auto* converter = ::iconv_open("UTF-8", charset);
    // Without a converter for the set, one U+FFFD stands for the entire run rather than one for
    // each pair.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        result += "\xef\xbf\xbd";
        return;
    }
    for (std::size_t at = 0; at < run.size();) {
        auto first = static_cast<unsigned char>(run[at]) & 0x7f;
        // The high bit is masked off so that both halves are judged alike. A last byte without a
        // partner cannot form a pair either. Such bytes are copied only when they are ASCII, since
        // a lone byte from 0x80 up would make the result invalid UTF-8.
        if (first <= 0x20 || first == 0x7f || at + 1 == run.size()) {
            if (static_cast<unsigned char>(run[at]) < 0x80)
                result += run[at];
            ++at;
            continue;
        }
        // For example, 0x24 0x22 becomes 0xA4 0xA2, which EUC-JP reads as U+3042 and which comes
        // out as three bytes of UTF-8.
        char pair[2] = { static_cast<char>(run[at] | 0x80), static_cast<char>(run[at + 1] | 0x80) };
        char converted[8];
        char* in = pair;
        char* out = converted;
        std::size_t in_left = 2, out_left = sizeof converted;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // The converter was reset just before, so a pair that failed cannot affect this one. Input
        // left over counts as a failure too.
        if (::iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
            result += "\xef\xbf\xbd";
        else
            result.append(converted, out);
        // A failed pair is skipped whole, which keeps the following pairs aligned.
        at += 2;
    }
    ::iconv_close(converter);
}

}

std::string compound_text_to_utf8(std::string_view text)
{
    // What input methods send today: Latin-1, with UTF-8 segments between ESC % G and ESC % @.
    // Anything else goes to xcb-imdkit's converter, which only ever sees text that starts as
    // compound text should (it does not survive arbitrary bytes).
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at, UTF8_SEGMENT_START.size()) == UTF8_SEGMENT_START) {
            // A segment without its end mark runs to the end of the text. With a two-byte
            // character between the marks, start is 3, end is 5, and reading goes on at 8.
            auto start = at + UTF8_SEGMENT_START.size();
            auto end = text.find(UTF8_SEGMENT_END, start);
            auto segment = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            result += base::from_utf8_lossy(segment);
            at = end == std::string_view::npos ? text.size() : end + UTF8_SEGMENT_END.size();
            continue;
        }
        // xcb-imdkit's converter crashes on the two-byte sets, in which an input method sends
        // Chinese, Japanese or Korean when it does not speak UTF-8.
        if (text.size() >= at + 4 && text.substr(at, 2) == "\x1b$" && (text[at + 2] == '(' || text[at + 2] == ')')) {
            auto start = at + 4;
            // The run lasts until the next escape, which the loop then examines itself, or to the
            // end of the text.
            auto end = std::min(text.find('\x1b', start), text.size());
            if (auto const* charset = two_byte_set(text[at + 3]))
                append_two_byte_run(result, charset, text.substr(start, end - start));
            else
                result += "\xef\xbf\xbd";
            at = end;
            continue;
        }
        // Back to ASCII on the left and Latin-1 on the right, where compound text starts.
        if (text.substr(at, 3) == "\x1b(B" || text.substr(at, 3) == "\x1b-A") {
            at += 3;
            continue;
        }
        auto byte = static_cast<unsigned char>(text[at]);
        // Any other escape hands all of the remaining text to the library, so the loop ends here
        // whether or not the conversion worked.
        if (byte == 0x1b) {
            std::size_t converted_length = 0;
            auto rest = text.substr(at);
            auto* converted = xcb_compound_text_to_utf8(rest.data(), rest.size(), &converted_length);
            if (converted) {
                result += base::from_utf8_lossy(std::string_view(converted, converted_length));
                std::free(converted);
            }
            break;
        }
        // Latin-1 values equal their code points: 0xE9 becomes U+00E9, written as 0xC3 0xA9.
        base::append_utf8(result, char32_t(byte));
        ++at;
    }
    return result;
}

X11InputMethod::X11InputMethod(xcb_connection_t* connection, int screen)
{
    // Null: the input method named by XMODIFIERS ("@im=..."), or none.
    m_im = xcb_xim_create(connection, screen, nullptr);
    // Without a library object m_open stays false, and the other methods then send nothing.
    if (!m_im)
        return;
    // The library wants plain C function pointers, so lambdas without captures pass the calls on
    // to the static members, and `this` travels as the user data.
    static xcb_xim_im_callback const callbacks = [] {
        xcb_xim_im_callback callbacks {};
        callbacks.forward_event = [](xcb_xim_t* im, xcb_xic_t ic, xcb_key_press_event_t* event, void* self) { on_forward_event(im, ic, event, self); };
        callbacks.commit_string = [](xcb_xim_t* im, xcb_xic_t ic, std::uint32_t flag, char* text, std::uint32_t length, std::uint32_t* keysyms, std::size_t count, void* self) {
            on_commit(im, ic, flag, text, length, keysyms, count, self);
        };
        callbacks.preedit_draw = [](xcb_xim_t* im, xcb_xic_t ic, xcb_im_preedit_draw_fr_t* frame, void* self) { on_preedit_draw(im, ic, frame, self); };
        callbacks.preedit_done = [](xcb_xim_t* im, xcb_xic_t ic, void* self) { on_preedit_done(im, ic, self); };
        callbacks.disconnected = [](xcb_xim_t* im, void* self) { on_disconnected(im, self); };
        return callbacks;
    }();
    xcb_xim_set_im_callback(m_im, &callbacks, this);
    // This only permits UTF-8; text() still asks which encoding was agreed on.
    xcb_xim_set_use_utf8_string(m_im, true);
    xcb_xim_open(
        m_im, [](xcb_xim_t* im, void* self) { on_open(im, self); }, true, this);
}

X11InputMethod::~X11InputMethod()
{
    if (!m_im)
        return;
    xcb_xim_close(m_im);
    xcb_xim_destroy(m_im);
}

// True when the library took the event as part of its own protocol, and the caller should not
// handle it further. The callbacks below run from inside this call. Without an input method every
// event is left to the caller.
bool X11InputMethod::filter(xcb_generic_event_t* event)
{
    return m_im && xcb_xim_filter_event(m_im, event);
}

void X11InputMethod::add_window(std::uint32_t window, InputMethodEvents events)
{
    // Before the connection is open the window is only recorded, and on_open starts the contexts
    // later. Adding a known window again replaces its callbacks and keeps its context.
    m_contexts[window].events = std::move(events);
    if (m_open)
        create_context(window);
}

void X11InputMethod::remove_window(std::uint32_t window)
{
    auto found = m_contexts.find(window);
    if (found == m_contexts.end())
        return;
    if (m_open && found->second.ic)
        xcb_xim_destroy_ic(m_im, *found->second.ic, nullptr, nullptr);
    m_contexts.erase(found);
}

void X11InputMethod::create_context(std::uint32_t window)
{
    auto& context = m_contexts[window];
    // One creation at a time: the answer names no window, so it belongs to the one asked for.
    if (context.ic || context.creating || m_creating_for)
        return;
    // Both marks are set before the request goes out; on_create_ic clears them when the answer
    // comes, and on_disconnected when none will.
    context.creating = true;
    m_creating_for = window;
    // With this style the input method sends its composition to our callbacks to be drawn in the
    // window, instead of drawing it itself.
    std::uint32_t style = XCB_IM_PreeditCallbacks | XCB_IM_StatusNothing;
    xcb_xim_create_ic(
        m_im, [](xcb_xim_t* im, xcb_xic_t ic, void* self) { on_create_ic(im, ic, self); }, this,
        XCB_XIM_XNInputStyle, &style, XCB_XIM_XNClientWindow, &window, XCB_XIM_XNFocusWindow, &window, nullptr);
}

void X11InputMethod::on_open(_xcb_xim_t*, void* user_data)
{
    auto& self = self_of(user_data);
    self.m_open = true;
    LOG_INFO(LOG_TARGET, "x11: an input method is connected");
    // Only the first window's request goes out here, since m_creating_for then holds back the
    // others; each answer starts the next.
    for (auto& [window, context] : self.m_contexts)
        self.create_context(window);
}

void X11InputMethod::on_create_ic(_xcb_xim_t*, std::uint16_t ic, void* user_data)
{
    auto& self = self_of(user_data);
    // Cleared first, because create_context at the end of this function does nothing while it is
    // set. The window may have been removed in the meantime, so it is looked up again.
    auto window = std::exchange(self.m_creating_for, 0);
    if (auto found = self.m_contexts.find(window); found != self.m_contexts.end()) {
        auto& context = found->second;
        context.creating = false;
        if (ic == 0) {
            LOG_WARN(LOG_TARGET, "x11: the input method refused an input context; keys go straight to the window");
        } else {
            context.ic = ic;
            // focus and set_enabled could only record their state while there was no context, so
            // the focus is sent now.
            if (context.focused && context.enabled)
                xcb_xim_set_ic_focus(self.m_im, ic);
            if (context.spot) {
                auto [x, y] = *context.spot;
                // set_spot ignores a position equal to the stored one, so the stored one is
                // cleared to make it send. x and y are copies and survive this.
                context.spot.reset();
                self.set_spot(window, x, y);
            }
        }
    }
    for (auto& [other, context] : self.m_contexts)
        if (!context.ic && !context.creating) {
            self.create_context(other);
            break;
        }
}

X11InputMethod::Context* X11InputMethod::context_of(std::uint16_t ic)
{
    // A context not yet created holds no id and so matches nothing. Null means the id belongs to
    // no known window, and the callbacks then ignore the event.
    for (auto& [window, context] : m_contexts)
        if (context.ic == ic)
            return &context;
    return nullptr;
}

// False means the key was not handed over and the caller must handle it. After true, the caller
// must wait: the key may return through on_forward_event or turn into text in on_commit.
bool X11InputMethod::forward_key(std::uint32_t window, xcb_key_press_event_t const& event)
{
    auto found = m_contexts.find(window);
    if (!m_open || found == m_contexts.end() || !found->second.ic || !found->second.enabled)
        return false;
    // The library takes a pointer to a mutable event, while the caller's is const.
    auto copy = event;
    return xcb_xim_forward_event(m_im, *found->second.ic, &copy);
}

void X11InputMethod::focus(std::uint32_t window, bool focused)
{
    auto found = m_contexts.find(window);
    if (found == m_contexts.end())
        return;
    if (found->second.focused == focused)
        return;
    // Recorded before the checks below, so that a change made without a context, or while
    // disabled, is not lost.
    found->second.focused = focused;
    if (!m_open || !found->second.ic || !found->second.enabled)
        return;
    if (focused)
        xcb_xim_set_ic_focus(m_im, *found->second.ic);
    else
        xcb_xim_unset_ic_focus(m_im, *found->second.ic);
}

void X11InputMethod::set_enabled(std::uint32_t window, bool enabled)
{
    auto found = m_contexts.find(window);
    if (found == m_contexts.end() || found->second.enabled == enabled)
        return;
    auto& context = found->second;
    // The composition is dropped while the context still has its focus; the focus is taken away
    // further down.
    if (!enabled)
        reset(window);
    context.enabled = enabled;
    // The input method holds focus only for a window both focused and enabled, so a change on an
    // unfocused window waits for focus() to send it.
    if (!m_open || !context.ic || !context.focused)
        return;
    if (enabled)
        xcb_xim_set_ic_focus(m_im, *context.ic);
    else
        xcb_xim_unset_ic_focus(m_im, *context.ic);
}

void X11InputMethod::reset(std::uint32_t window)
{
    auto found = m_contexts.find(window);
    if (!m_open || found == m_contexts.end() || !found->second.ic)
        return;
    // The answer is the composition the input method dropped; the field has already kept it.
    xcb_xim_reset_ic(
        m_im, *found->second.ic, [](xcb_xim_t*, xcb_xic_t, xcb_im_reset_ic_reply_fr_t*, void*) {}, nullptr);
}

void X11InputMethod::set_spot(std::uint32_t window, std::int16_t x, std::int16_t y)
{
    auto found = m_contexts.find(window);
    if (found == m_contexts.end() || found->second.spot == std::pair(x, y))
        return;
    // Stored even without a context, for on_create_ic to send later.
    found->second.spot = std::pair(x, y);
    if (!m_open || !found->second.ic)
        return;
    xcb_point_t spot { x, y };
    auto attributes = xcb_xim_create_nested_list(m_im, XCB_XIM_XNSpotLocation, &spot, nullptr);
    xcb_xim_set_ic_values(m_im, *found->second.ic, nullptr, nullptr, XCB_XIM_XNPreeditAttributes, &attributes, nullptr);
    // The library allocated the list's bytes, and they are ours to free after the request.
    std::free(attributes.data);
}

std::string X11InputMethod::text(char const* bytes, std::size_t length) const
{
    std::string_view raw(bytes, length);
    // The agreed encoding decides how the bytes are read. Either way invalid UTF-8 is replaced,
    // and the explicit length means no terminator is needed.
    if (xcb_xim_get_encoding(m_im) == XCB_XIM_UTF8_STRING)
        return base::from_utf8_lossy(raw);
    return compound_text_to_utf8(raw);
}

void X11InputMethod::on_forward_event(_xcb_xim_t*, std::uint16_t ic, xcb_key_press_event_t* event, void* user_data)
{
    if (auto* context = self_of(user_data).context_of(ic); context && context->events.key)
        context->events.key(*event);
}

void X11InputMethod::on_commit(_xcb_xim_t*, std::uint16_t ic, std::uint32_t flag, char* bytes, std::uint32_t length, std::uint32_t*, std::size_t, void* user_data)
{
    auto& self = self_of(user_data);
    auto* context = self.context_of(ic);
    // A commit may carry only a key symbol; without the characters flag there is no text to read,
    // and it is ignored.
    if (!context || !(flag & XCB_XIM_LOOKUP_CHARS) || !context->events.commit)
        return;
    context->events.commit(self.text(bytes, length));
}

void X11InputMethod::on_preedit_draw(_xcb_xim_t*, std::uint16_t ic, void* raw, void* user_data)
{
    auto& self = self_of(user_data);
    auto* frame = static_cast<xcb_im_preedit_draw_fr_t*>(raw);
    auto* context = self.context_of(ic);
    if (!context || !context->events.preedit)
        return;
    // Status bit 0: the composition has no text any more.
    std::string composed = (frame->status & 1) ? std::string() : self.text(reinterpret_cast<char const*>(frame->preedit_string), frame->length_of_preedit_string);
    // The caret is passed on just as the input method sent it, even when the composition is empty.
    context->events.preedit(composed, frame->caret);
}

void X11InputMethod::on_preedit_done(_xcb_xim_t*, std::uint16_t ic, void* user_data)
{
    if (auto* context = self_of(user_data).context_of(ic); context && context->events.preedit_done)
        context->events.preedit_done();
}

void X11InputMethod::on_disconnected(_xcb_xim_t*, void* user_data)
{
    auto& self = self_of(user_data);
    self.m_open = false;
    // An answer still awaited will not come now, and leaving this set would block every later
    // creation.
    self.m_creating_for = 0;
    for (auto& [window, context] : self.m_contexts) {
        // The ids meant something only to the lost connection, so they are forgotten without a
        // destroy request. Callbacks, focus, enabled state and spot stay, ready for new contexts
        // if on_open runs again.
        context.ic.reset();
        context.creating = false;
    }
    LOG_WARN(LOG_TARGET, "x11: the input method went away; keys go straight to the windows");
}

}
