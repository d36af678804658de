#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/app/async_context.h"
#include "framework/app/window_id.h"
#include "framework/platform/input_handler.h"
#include "framework/window/text_input_adapter.h"

namespace ivra {

// The one bridge from the window system's text input to the focused view of a window. A question
// needs the App now and answers none when the App is busy, quitting or gone, or the window is
// closed. An edit is never lost to a busy App: it runs, in the order it came, once the App is
// free, and is dropped only when the window or the App is gone by then.
class PlatformInputHandler final : public platform::InputHandler {
public:
    // `purpose` is what the input method is told of the field, in text-input-v3's numbering.
    PlatformInputHandler(AsyncContext cx, WindowId window, std::shared_ptr<TextInputAdapter> adapter, std::uint8_t purpose = 0);

    std::optional<platform::TextSelection> selected_text_range(bool ignore_disabled_input) override;
    std::optional<platform::TextRange> marked_text_range() override;
    std::optional<std::string> text_for_range(platform::TextRange range, platform::TextRange& adjusted) override;
    void replace_text_in_range(std::optional<platform::TextRange> range, std::string const& text) override;
    void replace_and_mark_text_in_range(std::optional<platform::TextRange> range, std::string const& text, std::optional<platform::TextRange> selected) override;
    void unmark_text() override;
    std::optional<platform::LogicalBounds> bounds_for_range(platform::TextRange range) override;
    // The first composed character on the caret's row, or the caret when nothing is composed.
    std::optional<platform::LogicalBounds> ime_cursor_bounds() override;
    bool accepts_text_input() override;
    std::uint8_t purpose() const override { return m_purpose; }

    std::optional<std::size_t> character_index_for_point(platform::LogicalPoint point);
    TextInputAdapter& adapter() const { return *m_adapter; }

private:
    template<typename F>
    auto ask(F work) -> std::optional<std::invoke_result_t<F&, Window&, App&>>
    {
        auto done = m_cx.update_window(m_window, [&](Window& window, App& app) { return work(window, app); });
        if (!done)
            return std::nullopt;
        return std::move(*done);
    }
    template<typename F>
    void change(F work)
    {
        m_cx.update_window_when_free(m_window, [adapter = m_adapter, work = std::move(work)](Window& window, App& app) mutable { work(*adapter, window, app); });
    }

    AsyncContext m_cx;
    WindowId m_window;
    std::shared_ptr<TextInputAdapter> m_adapter;
    std::uint8_t m_purpose = 0;
};

}
