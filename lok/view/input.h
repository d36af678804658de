#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "framework/platform/keystroke.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"

namespace ulvo_lok::view {

// A mouse event as the engine numbers them.
enum class MouseKind : std::int32_t {
    Down = 0,
    Up = 1,
    Move = 2,
};

// One thing the user did to the document, queued for the view's lane in order.
struct ViewInput {
    // An engine key code with its modifier bits; the character is 0 for every key the view sends.
    struct Key {
        char32_t character { 0 };
        std::int32_t code { 0 };
    };
    // Position in rendered twips; buttons 1 left, 2 middle, 4 right.
    struct Mouse {
        MouseKind kind { MouseKind::Down };
        std::int32_t x { 0 };
        std::int32_t y { 0 };
        std::int32_t count { 1 };
        std::int32_t buttons { 0 };
        std::int32_t modifiers { 0 };
    };
    // Text, or the end of input.
    struct Text {
        std::string text;
        client::TextInputType kind { client::TextInputType::Text };
    };
    struct Copy {
        bool cut { false };
    };
    struct Paste { };
    struct Action {
        std::string_view id;
    };
    struct Complete {
        std::string name;
    };
    struct Theme {
        std::string scheme;
    };
    // With a stamp the batch runs only while the document is still at the stamp's revision.
    struct Actions {
        std::optional<client::LokDoc> stamp;
        std::vector<std::pair<std::string, std::vector<std::string>>> actions;
    };
    // Engine twips.
    struct GraphicSelection {
        std::int32_t start_x { 0 };
        std::int32_t start_y { 0 };
        std::int32_t end_x { 0 };
        std::int32_t end_y { 0 };
    };
    // The scrolled pane's offset and the canvas size in rendered twips, and the tile's size.
    struct ClientArea {
        std::int32_t x { 0 };
        std::int32_t y { 0 };
        std::int32_t width { 0 };
        std::int32_t height { 0 };
        std::uint32_t tile_pixels { 0 };
        std::int32_t tile_twips { 0 };
        bool operator==(ClientArea const&) const = default;
    };
    struct SetPart {
        std::uint64_t part { 0 };
    };

    using Kind = std::variant<Key, Mouse, Text, Copy, Paste, Action, Complete, Theme, Actions, GraphicSelection, ClientArea, SetPart>;
    Kind kind;

    template<typename K>
    ViewInput(K input)
        : kind(std::move(input))
    {
    }
};

// What the lane takes: the input, its number (the first of a view is 1) and when it was queued.
struct QueuedInput {
    ViewInput input;
    std::uint64_t number { 0 };
    std::chrono::steady_clock::time_point queued;
};

// What serving one input gave: the request's result (a copy's token, when it wrote one) and the
// document revision read after it, absent after a client area and when the read failed.
struct InputOutcome {
    base::Result<std::optional<std::string>> result { std::nullopt };
    std::optional<std::uint64_t> revision;
};

// Whether the input changes the document. Cursor keys, Escape, mouse, theme, client area and set
// part do not; a copy only when it cuts; a batch unless it is empty or only selects all.
bool is_edit(ViewInput const& input);

// The engine's character and key code for a keystroke, none for keys that arrive as text.
std::optional<std::pair<char32_t, std::int32_t>> engine_key(ivra::Keystroke const& keystroke);

// The name of the input's kind, for logs.
std::string_view kind_name(ViewInput const& input);

}
