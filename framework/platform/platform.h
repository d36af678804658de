#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_chooser.h"
#include "base/one_shot.h"
#include "framework/platform/cursor.h"
#include "framework/platform/dispatcher.h"
#include "framework/platform/window.h"
#include "framework/text/platform_text_system.h"

namespace ivra::platform {

struct ClipboardItem {
    std::string text;
    bool operator==(ClipboardItem const&) const = default;
};

// The desktop as the application reaches it: the event loop, windows, displays, cursor and clipboard.
class Platform {
public:
    virtual ~Platform() = default;

    virtual std::shared_ptr<Dispatcher> dispatcher() const = 0;
    // Runs the event loop on the calling thread (the main thread); `on_launched` runs once it is up.
    // Returns when quit is called.
    virtual void run(std::move_only_function<void()> on_launched) = 0;
    virtual void quit() = 0;

    virtual std::vector<std::shared_ptr<Display const>> displays() const = 0;
    virtual std::optional<std::shared_ptr<Display const>> primary_display() const = 0;
    // The font stack every window of the application shapes and rasterises text with.
    virtual std::shared_ptr<PlatformTextSystem> text_system() const = 0;
    virtual base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowParams const& params) = 0;
    // 0 light, 2 dark.
    virtual std::uint8_t window_appearance() const { return 0; }
    virtual void activate(bool ignoring_other_apps);
    virtual void set_cursor_style(CursorStyle style) = 0;
    // Hides the mouse cursor until the pointer next moves.
    virtual void hide_cursor() { }
    virtual void write_to_clipboard(ClipboardItem const& item) = 0;
    virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
    // The desktop's file panel: the one the program plugged in (`base::set_file_chooser`), else an
    // answer that there is none.
    virtual base::OneShotReceiver<base::PathsAnswer> prompt_for_paths(base::PathsQuestion question);
    virtual base::OneShotReceiver<base::NewPathAnswer> prompt_for_new_path(std::optional<std::filesystem::path> folder, std::string name);

    // Where the desktop's requests to open URLs go, on the main thread. X11 sends none, so only a
    // window system that has them (and a test) calls `open_urls`.
    void on_open_urls(std::function<void(std::vector<std::string>)> callback) { m_open_urls = std::move(callback); }
    void open_urls(std::vector<std::string> urls) const
    {
        if (m_open_urls)
            m_open_urls(std::move(urls));
    }

private:
    std::function<void(std::vector<std::string>)> m_open_urls;
};

}
