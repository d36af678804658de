#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "framework/platform/atlas.h"
#include "framework/platform/headless_dispatcher.h"
#include "framework/platform/platform.h"

namespace ivra::platform::headless {

class HeadlessWindow;

// A platform without a display: windows are records whose size and scale the caller sets, input is
// injected, the dispatcher runs on a manual clock and frames are kept in memory.
class HeadlessPlatform final : public Platform {
public:
    explicit HeadlessPlatform(std::shared_ptr<HeadlessDispatcher> dispatcher = std::make_shared<HeadlessDispatcher>());

    std::shared_ptr<Dispatcher> dispatcher() const override { return m_dispatcher; }
    HeadlessDispatcher& headless_dispatcher() const { return *m_dispatcher; }
    // Runs `on_launched`, then main-thread work until quit.
    void run(std::move_only_function<void()> on_launched) override;
    void quit() override;

    std::vector<std::shared_ptr<Display const>> displays() const override { return m_displays; }
    std::optional<std::shared_ptr<Display const>> primary_display() const override;
    // The system's fonts, loaded once per process and shared by every headless platform, unless
    // the platform was given a face of its own.
    std::shared_ptr<PlatformTextSystem> text_system() const override;
    void set_text_system(std::shared_ptr<PlatformTextSystem> text_system) { m_text_system = std::move(text_system); }
    // The sprite atlas new windows paint into, such as a renderer's, so that a test can render what
    // they painted; each window gets a memory atlas of its own when none is set.
    void set_sprite_atlas(std::shared_ptr<PlatformAtlas> atlas) { m_atlas = std::move(atlas); }
    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowParams const& params) override;
    void set_cursor_style(CursorStyle style) override { m_cursor = style; }
    void hide_cursor() override { ++m_cursor_hides; }
    std::size_t cursor_hides() const { return m_cursor_hides; }
    void write_to_clipboard(ClipboardItem const& item) override { m_clipboard = item; }
    std::optional<ClipboardItem> read_from_clipboard() override { return m_clipboard; }
    // Path prompts take the scripted answers in order; a prompt that finds none waits for the next
    // one scripted.
    base::OneShotReceiver<base::PathsAnswer> prompt_for_paths(base::PathsQuestion question) override;
    base::OneShotReceiver<base::NewPathAnswer> prompt_for_new_path(std::optional<std::filesystem::path> folder, std::string name) override;
    void script_paths_answer(base::PathsAnswer answer);
    void script_new_path_answer(base::NewPathAnswer answer);
    struct NewPathQuestion {
        std::optional<std::filesystem::path> folder;
        std::string name;
    };
    // What the prompts asked, in order.
    std::vector<base::PathsQuestion> const& paths_questions() const { return m_paths_questions; }
    std::vector<NewPathQuestion> const& new_path_questions() const { return m_new_path_questions; }

    void set_displays(std::vector<std::shared_ptr<Display const>> displays) { m_displays = std::move(displays); }
    // The desktop's light or dark preference, as a desktop portal would report it.
    std::uint8_t window_appearance() const override { return m_appearance; }
    void set_window_appearance(std::uint8_t appearance) { m_appearance = appearance; }
    // The scale new windows open with.
    void set_scale_factor(float scale) { m_scale = scale; }
    std::optional<CursorStyle> cursor_style() const { return m_cursor; }
    // Whether the App asked the event loop to end.
    bool quit_requested() const { return m_quit; }
    // The windows opened and not yet closed, in opening order.
    std::vector<HeadlessWindow*> const& windows() const { return m_windows; }
    void forget(HeadlessWindow* window);

private:
    std::shared_ptr<HeadlessDispatcher> m_dispatcher;
    std::uint8_t m_appearance = 0;
    std::vector<std::shared_ptr<Display const>> m_displays;
    std::vector<HeadlessWindow*> m_windows;
    float m_scale = 1;
    std::shared_ptr<PlatformTextSystem> m_text_system;
    std::shared_ptr<PlatformAtlas> m_atlas;
    std::optional<CursorStyle> m_cursor;
    std::size_t m_cursor_hides = 0;
    std::optional<ClipboardItem> m_clipboard;
    template<typename T>
    struct Script {
        std::deque<T> answers;
        std::deque<base::OneShotSender<T>> waiting;
        base::OneShotReceiver<T> ask();
        void add(T answer);
    };
    Script<base::PathsAnswer> m_paths_script;
    Script<base::NewPathAnswer> m_new_path_script;
    std::vector<base::PathsQuestion> m_paths_questions;
    std::vector<NewPathQuestion> m_new_path_questions;
    bool m_quit = false;
};

}
