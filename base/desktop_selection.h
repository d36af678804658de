#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

// The desktop's clipboard as a window system serves it on the window layer's own connection.
// Wayland gives the clipboard only to a client whose surface holds the keyboard, so the selection
// must travel on the connection that carries the windows; the clipboard service reaches it here.
// Until a window system plugs one in, the clipboard service speaks to the desktop itself.
namespace base {

class DesktopSelection {
public:
    // Data forms by their type names ("text/html", "UTF8_STRING") with their bytes.
    using Offer = std::vector<std::pair<std::string, std::shared_ptr<std::string const>>>;
    enum class Owner : std::uint8_t {
        None,
        Us,
        Other,
    };

    virtual ~DesktopSelection() = default;
    // Takes the selection and serves these forms until another program takes it.
    virtual Result<void> own(Offer offer) = 0;
    virtual Owner owner() = 0;
    // The type names the owner offers; none when nobody owns the selection.
    virtual std::optional<std::vector<std::string>> types() = 0;
    // The owner's bytes in one form; none when the owner does not offer it.
    virtual Result<std::optional<std::string>> receive(std::string const& type) = 0;
};

void set_desktop_selection(std::shared_ptr<DesktopSelection> selection);
std::shared_ptr<DesktopSelection> desktop_selection();

}
