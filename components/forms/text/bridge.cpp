#include <utility>

#include "components/forms/text/text_input.h"
#include "components/forms/text/utf16.h"
#include "framework/app/async_context.h"
#include "framework/window/window.h"

// How typed text and input-method steps reach a focused text input. Ranges cross in UTF-16 units
// and are converted against the text as it is when the step runs.
namespace ulvo_ivra_component::forms::text {

namespace {

using ivra::platform::TextRange;

Selection to_bytes(std::string_view text, TextRange range)
{
    std::size_t start = byte_offset(text, range.start);
    std::size_t end = byte_offset(text, std::max(range.start, range.end));
    return { start, end };
}

TextRange to_units(std::string_view text, Selection range)
{
    auto [start, end] = utf16_range(text, range.start, range.end);
    return { start, end };
}

class TextInputHandler final : public ivra::platform::InputHandler {
public:
    TextInputHandler(ivra::WeakEntity<TextInput> input, ivra::WindowId window, ivra::AsyncContext cx)
        : m_input(std::move(input))
        , m_window(window)
        , m_cx(std::move(cx))
    {
    }

    std::optional<ivra::platform::TextSelection> selected_text_range(bool) override
    {
        return ask([](TextInput& input) {
            return ivra::platform::TextSelection { to_units(input.text(), input.selection()), input.model().reversed() };
        });
    }
    std::optional<TextRange> marked_text_range() override
    {
        return ask([](TextInput& input) -> std::optional<TextRange> {
            if (auto marked = input.model().marked_range())
                return to_units(input.text(), *marked);
            return std::nullopt;
        }).value_or(std::nullopt);
    }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& text) override
    {
        change([range, text](TextInput& input, ivra::Context<TextInput>& cx) {
            std::optional<Selection> bytes;
            if (range)
                bytes = to_bytes(input.text(), *range);
            input.commit(bytes, text, cx);
        });
    }
    void replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> selected) override
    {
        change([range, text, selected](TextInput& input, ivra::Context<TextInput>& cx) {
            std::optional<Selection> bytes;
            if (range)
                bytes = to_bytes(input.text(), *range);
            std::optional<Selection> inside;
            if (selected)
                inside = to_bytes(text, *selected);
            input.compose(bytes, text, inside, cx);
        });
    }
    void unmark_text() override
    {
        change([](TextInput& input, ivra::Context<TextInput>& cx) { input.unmark(cx); });
    }
    // From the top-left of the range's start to the bottom of its end, as the last frame laid it out.
    std::optional<ivra::platform::LogicalBounds> bounds_for_range(TextRange range) override
    {
        return ask([range](TextInput& input) -> std::optional<ivra::platform::LogicalBounds> {
            Selection bytes = to_bytes(input.text(), range);
            auto start = input.caret_bounds(bytes.start);
            auto end = input.caret_bounds(bytes.end);
            if (!start || !end)
                return std::nullopt;
            ivra::Pixels width = end->origin.x - start->origin.x;
            ivra::Pixels height = end->origin.y + end->size.height - start->origin.y;
            return ivra::platform::LogicalBounds { start->origin, { width, height } };
        }).value_or(std::nullopt);
    }
    // The first composed character on the caret's row, or the caret when nothing is composed.
    std::optional<ivra::platform::LogicalBounds> ime_cursor_bounds() override
    {
        auto marked = marked_text_range();
        auto selected = selected_text_range(true);
        if (!selected)
            return std::nullopt;
        std::size_t p = selected->range.end;
        if (!marked) {
            if (selected->reversed)
                p = selected->range.start;
            return bounds_for_range({ p, p });
        }
        std::size_t m = marked->start;
        auto here = bounds_for_range({ p, p });
        if (!here || m >= p)
            return bounds_for_range({ m, m });
        float row = here->origin.y.value;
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

private:
    // A query needs the App now: a busy one answers nothing.
    template<typename F>
    auto ask(F&& work) -> std::optional<std::invoke_result_t<F&, TextInput&>>
    {
        auto cell = m_cx.app().lock();
        if (!cell || cell->is_borrowed())
            return std::nullopt;
        auto done = m_cx.update_entity(m_input, [&](TextInput& input, ivra::Context<TextInput>&) { return work(input); });
        if (!done)
            return std::nullopt;
        return std::move(*done);
    }

    // An edit is never lost to a busy App: it runs, in order, once the App is free, unless the
    // window or the App is gone by then.
    template<typename F>
    void change(F work)
    {
        m_cx.update_window_when_free(m_window, [input = m_input, work = std::move(work)](ivra::Window&, ivra::App& app) mutable {
            if (auto alive = input.upgrade())
                app.update_entity(*alive, [&](TextInput& state, ivra::Context<TextInput>& cx) { work(state, cx); });
        });
    }

    ivra::WeakEntity<TextInput> m_input;
    ivra::WindowId m_window;
    ivra::AsyncContext m_cx;
};

}

std::shared_ptr<ivra::platform::InputHandler> TextInput::input_handler(ivra::WeakEntity<TextInput> input, ivra::WindowId window, ivra::AsyncContext cx)
{
    return std::make_shared<TextInputHandler>(std::move(input), window, std::move(cx));
}

}
