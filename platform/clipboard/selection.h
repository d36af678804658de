#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/desktop_selection.h"
#include "base/error.h"

// The process's one connection to the X server's CLIPBOARD selection. Its own thread owns and
// serves the selection, so a copy stays on offer without any help from the caller's thread, and a
// read from any thread never waits on the main loop. Where the window system serves the selection
// on its own connection (Wayland), the same calls go there instead, with the same type names.
namespace ulvo_platform::clipboard {

// The data forms the program offers and asks for.
enum class Target : std::uint8_t {
    Utf8String,
    TextPlainUtf8,
    // Latin-1 text.
    String,
    Html,
    Png,
};

// The name a form goes by on the desktop: an X atom's name, and on Wayland the same as a type name.
char const* name_of(Target target);
std::optional<Target> target_named(std::string_view name);

using Offer = std::vector<std::pair<Target, std::shared_ptr<std::string const>>>;

// Data over the limit a read set, let go as it came: the owner held at least this many bytes.
struct Oversized {
    std::size_t at_least;
    bool operator==(Oversized const&) const = default;
};

using Converted = std::variant<std::string, Oversized>;

enum class Owner : std::uint8_t {
    None,
    Us,
    Other,
};

class Selection {
public:
    // The window system's selection when one is plugged in, else the display DISPLAY names, which
    // it connects to and starts serving.
    static base::Result<std::unique_ptr<Selection>> connect();
    ~Selection();

    // Takes the selection and serves these forms until another program takes it.
    base::Result<void> own(Offer offer);
    base::Result<Owner> owner();
    // The forms the owner offers that the program knows; none when it says nothing.
    base::Result<std::optional<std::vector<Target>>> targets();
    // The owner's data in one form; none when the owner refuses it. Past `limit` bytes the rest
    // is taken and dropped, so that the owner finishes its transfer and a reader holds no more.
    base::Result<std::optional<Converted>> convert(Target target, std::size_t limit = std::numeric_limits<std::size_t>::max());

    class Engine;

private:
    explicit Selection(std::unique_ptr<Engine> engine);
    explicit Selection(std::shared_ptr<base::DesktopSelection> desktop);
    std::unique_ptr<Engine> m_engine;
    std::shared_ptr<base::DesktopSelection> m_desktop;
};

}
