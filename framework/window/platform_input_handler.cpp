/*
 * Carries the window system's text input calls to a TextInputAdapter, which is given the window
 * and the App with each call. Questions go through ask, which runs the adapter at once or yields
 * nothing; edits go through change, which may run them later and shares ownership of the adapter
 * until then. ime_cursor_bounds has no counterpart in the adapter: it is worked out from the
 * answers to the other questions.
 */
#include "framework/window/platform_input_handler.h"

#include <cmath>
#include <utility>

#include "framework/window/window.h"

namespace ivra {

using platform::LogicalBounds;
using platform::TextRange;
using platform::TextSelection;

PlatformInputHandler::PlatformInputHandler(AsyncContext cx, WindowId window, std::shared_ptr<TextInputAdapter> adapter, std::uint8_t purpose)
    : m_cx(std::move(cx))
    , m_window(window)
    , m_adapter(std::move(adapter))
    , m_purpose(purpose)
{
    // Checked once here, so the other methods dereference m_adapter without a test of their own.
    if (!m_adapter)
        base::fatal("a platform input handler has its adapter");
}

std::optional<TextSelection> PlatformInputHandler::selected_text_range(bool ignore_disabled_input)
{
    // ask wraps the adapter's own optional in a second one. value_or folds the two, so to the
    // caller an unreachable window looks the same as an adapter that reports no selection.
    return ask([&](Window& window, App& app) { return m_adapter->selected_text_range(ignore_disabled_input, window, app); }).value_or(std::nullopt);
}

std::optional<TextRange> PlatformInputHandler::marked_text_range()
{
    return ask([&](Window& window, App& app) { return m_adapter->marked_text_range(window, app); }).value_or(std::nullopt);
}

std::optional<std::string> PlatformInputHandler::text_for_range(TextRange range, TextRange& adjusted)
{
    return ask([&](Window& window, App& app) { return m_adapter->text_for_range(range, adjusted, window, app); }).value_or(std::nullopt);
}

void PlatformInputHandler::replace_text_in_range(std::optional<TextRange> range, std::string const& text)
{
    // The edit may run after this call has returned, so range and text are captured by copy, where
    // the questions can capture by reference.
    change([range, text](TextInputAdapter& adapter, Window& window, App& app) { adapter.replace_text_in_range(range, text, window, app); });
}

void PlatformInputHandler::replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> selected)
{
    change([range, text, selected](TextInputAdapter& adapter, Window& window, App& app) { adapter.replace_and_mark_text_in_range(range, text, selected, window, app); });
}

void PlatformInputHandler::unmark_text()
{
    change([](TextInputAdapter& adapter, Window& window, App& app) { adapter.unmark_text(window, app); });
}

std::optional<LogicalBounds> PlatformInputHandler::bounds_for_range(TextRange range)
{
    return ask([&](Window& window, App& app) { return m_adapter->bounds_for_range(range, window, app); }).value_or(std::nullopt);
}

std::optional<std::size_t> PlatformInputHandler::character_index_for_point(platform::LogicalPoint point)
{
    return ask([&](Window& window, App& app) { return m_adapter->character_index_for_point(point, window, app); }).value_or(std::nullopt);
}

bool PlatformInputHandler::accepts_text_input()
{
    // An unanswered question counts as yes, so a busy App is not taken for a field that refuses
    // text.
    return ask([&](Window& window, App& app) { return m_adapter->accepts_text_input(window, app); }).value_or(true);
}

std::optional<LogicalBounds> PlatformInputHandler::ime_cursor_bounds()
{
    auto marked = marked_text_range();
    auto selected = selected_text_range(true);
    if (!selected)
        return std::nullopt;
    std::size_t p = selected->range.end;
    if (!marked) {
        // With nothing composed the caret is the moving end of the selection: for 3 to 8 selected
        // backwards that is 3, otherwise 8.
        if (selected->reversed)
            p = selected->range.start;
        return bounds_for_range({ p, p });
    }
    std::size_t m = marked->start;
    auto here = bounds_for_range({ p, p });
    // Without bounds at the caret there is no row to compare with, and with m >= p no composed
    // character lies before the caret. Both cases fall back to the composition's start.
    if (!here || m >= p)
        return bounds_for_range({ m, m });
    // Back along the caret's row to the composition's first character there: a composition that
    // wraps puts its candidates under the row being typed, not the row above.
    float row = here->origin.y.value;
    // p is above m whenever the loop goes round, so p - 1 cannot wrap below zero. With a
    // composition from 4, the caret at 9 and its row starting at 7, p moves to 8 and then 7, and
    // the different height at 6 ends the walk. A position without bounds is stepped over.
    while (true) {
        std::size_t q = p - 1;
        auto before = bounds_for_range({ q, q });
        if (before && std::abs(before->origin.y.value - row) > 0.1f)
            break;
        p = q;
        if (m >= p) {
            p = m;
            break;
        }
    }
    return bounds_for_range({ p, p });
}

}
