// An input method for a compositor that starts one through input-method-v1 (KWin's --inputmethod):
// each time a text field turns on, it composes "ab" with the caret after the a, then commits "ü",
// as a person typing through it would. With "delete", it commits "é😀" instead, and once the field
// tells it that text before the caret, deletes the character before the caret as a correction
// does: the 4 bytes of the emoji. What it saw goes to the file given: "activated",
// "content <hint> <purpose>" for each activation and "surrounding <text> <cursor> <anchor>".
//
// input_method <file> [delete]

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "input-method-unstable-v1-client-protocol.h"

namespace {

struct Method {
    zwp_input_method_v1* method = nullptr;
    std::FILE* report = nullptr;
    bool deletes = false;
    bool composed = false;
    bool deleted = false;
    std::string surrounding;
    std::uint32_t cursor = 0;
};

void say(Method& method, std::string const& line)
{
    std::fprintf(method.report, "%s\n", line.c_str());
    std::fflush(method.report);
}

zwp_input_method_context_v1_listener const CONTEXT_LISTENER = {
    .surrounding_text = [](void* data, zwp_input_method_context_v1*, char const* text, std::uint32_t cursor, std::uint32_t anchor) {
        auto& method = *static_cast<Method*>(data);
        method.surrounding = text ? text : "";
        method.cursor = cursor;
        say(method, "surrounding " + method.surrounding + " " + std::to_string(cursor) + " " + std::to_string(anchor)); },
    .reset = [](void*, zwp_input_method_context_v1*) {},
    .content_type = [](void* data, zwp_input_method_context_v1*, std::uint32_t hint, std::uint32_t purpose) { say(*static_cast<Method*>(data), "content " + std::to_string(hint) + " " + std::to_string(purpose)); },
    .invoke_action = [](void*, zwp_input_method_context_v1*, std::uint32_t, std::uint32_t) {},
    // The field's state is in: the text goes in under the serial it names.
    .commit_state = [](void* data, zwp_input_method_context_v1* context, std::uint32_t serial) {
        auto& method = *static_cast<Method*>(data);
        if (method.deletes) {
            if (!method.composed) {
                method.composed = true;
                zwp_input_method_context_v1_commit_string(context, serial, "\u00e9\U0001F600");
            } else if (!method.deleted && method.surrounding == "\u00e9\U0001F600" && method.cursor == 6) {
                // The emoji's 4 bytes before the caret; the commit that follows applies it.
                method.deleted = true;
                zwp_input_method_context_v1_delete_surrounding_text(context, -4, 4);
                zwp_input_method_context_v1_commit_string(context, serial, "");
            }
            return;
        }
        if (method.composed)
            return;
        method.composed = true;
        zwp_input_method_context_v1_preedit_cursor(context, 1);
        zwp_input_method_context_v1_preedit_string(context, serial, "ab", "ab");
        zwp_input_method_context_v1_commit_string(context, serial, "ü"); },
    .preferred_language = [](void*, zwp_input_method_context_v1*, char const*) {},
};

zwp_input_method_v1_listener const METHOD_LISTENER = {
    .activate = [](void* data, zwp_input_method_v1*, zwp_input_method_context_v1* context) {
        auto& method = *static_cast<Method*>(data);
        method.composed = false;
        say(method, "activated");
        zwp_input_method_context_v1_add_listener(context, &CONTEXT_LISTENER, &method); },
    .deactivate = [](void*, zwp_input_method_v1*, zwp_input_method_context_v1* context) { zwp_input_method_context_v1_destroy(context); },
};

wl_registry_listener const REGISTRY_LISTENER = {
    .global = [](void* data, wl_registry* registry, std::uint32_t name, char const* interface, std::uint32_t) {
        auto& method = *static_cast<Method*>(data);
        if (std::strcmp(interface, zwp_input_method_v1_interface.name) == 0) {
            method.method = static_cast<zwp_input_method_v1*>(wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
            zwp_input_method_v1_add_listener(method.method, &METHOD_LISTENER, &method);
        } },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "delete") == 0)) {
        std::fprintf(stderr, "usage: input_method <file> [delete]\n");
        return 2;
    }
    Method method;
    method.deletes = argc == 3;
    method.report = std::fopen(argv[1], "w");
    // The compositor that started us hands over our connection (WAYLAND_SOCKET).
    auto* display = wl_display_connect(nullptr);
    if (!method.report || !display)
        return 1;
    wl_registry_add_listener(wl_display_get_registry(display), &REGISTRY_LISTENER, &method);
    wl_display_roundtrip(display);
    if (!method.method) {
        say(method, "no input method global");
        return 1;
    }
    say(method, "ready");
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
