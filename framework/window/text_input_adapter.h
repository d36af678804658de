#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/platform/input_handler.h"

namespace ivra {

class App;
class Window;

// How the window reaches the focused text-taking view: each operation runs inside an update of
// the window the view is painted in. Ranges count UTF-16 code units of the view's text.
class TextInputAdapter {
public:
    virtual ~TextInputAdapter() = default;

    virtual std::optional<platform::TextSelection> selected_text_range(bool ignore_disabled_input, Window& window, App& app) = 0;
    virtual std::optional<platform::TextRange> marked_text_range(Window& window, App& app) = 0;
    // The text of the range, with the range it really covers once clamped to the text.
    virtual std::optional<std::string> text_for_range(platform::TextRange range, platform::TextRange& adjusted, Window& window, App& app) = 0;
    virtual void replace_text_in_range(std::optional<platform::TextRange> range, std::string const& text, Window& window, App& app) = 0;
    virtual void replace_and_mark_text_in_range(std::optional<platform::TextRange> range, std::string const& text, std::optional<platform::TextRange> selected,
        Window& window, App& app)
        = 0;
    virtual void unmark_text(Window& window, App& app) = 0;
    virtual std::optional<platform::LogicalBounds> bounds_for_range(platform::TextRange range, Window& window, App& app) = 0;
    virtual std::optional<std::size_t> character_index_for_point(platform::LogicalPoint point, Window& window, App& app) = 0;
    virtual bool accepts_text_input(Window&, App&) { return true; }
};

}
