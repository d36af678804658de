#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One item of the desktop's clipboard as the program reads and writes it. Images cross as PNG
// bytes in both directions, so nothing else handles raw pixels.
namespace ulvo_platform::clipboard {

// The clipboard offers none of the forms below.
struct Empty {
    bool operator==(Empty const&) const = default;
};

struct Text {
    std::string text;
    bool operator==(Text const&) const = default;
};

// Rich text with its plain alternative (empty when the clipboard offered none).
struct Html {
    std::string html;
    std::string alternative;
    bool operator==(Html const&) const = default;
};

// PNG bytes of an 8-bit RGBA image.
struct Image {
    std::vector<std::uint8_t> png;
    bool operator==(Image const&) const = default;
};

// What a read with a limit found over it, let go unread: the form it would have read held at
// least this many bytes.
struct TooLarge {
    std::size_t at_least;
    bool operator==(TooLarge const&) const = default;
};

using ClipboardContent = std::variant<Empty, Text, Html, Image, TooLarge>;

}
