#include "lok/view/ime.h"

#include <algorithm>

#include "lok/view/lok_view.h"

namespace ulvo_lok::view {

namespace ime {

namespace {

// The UTF-16 units of the character a byte starts; continuation bytes start none.
std::size_t units_of(unsigned char byte)
{
    if ((byte & 0xC0) == 0x80)
        return 0;
    return byte >= 0xF0 ? 2 : 1;
}

}

std::size_t utf16_len(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char byte : text)
        units += units_of(byte);
    return units;
}

std::size_t byte_offset(std::string_view text, std::size_t units)
{
    std::size_t counted = 0;
    std::size_t at = 0;
    while (at < text.size() && counted < units) {
        counted += units_of(static_cast<unsigned char>(text[at]));
        ++at;
        while (at < text.size() && units_of(static_cast<unsigned char>(text[at])) == 0)
            ++at;
    }
    return at;
}

std::string splice_utf16(std::string_view text, ivra::platform::TextRange range, std::string_view replacement)
{
    auto start = byte_offset(text, range.start);
    auto end = byte_offset(text, std::max(range.end, range.start));
    std::string spliced;
    spliced.reserve(start + replacement.size() + (text.size() - end));
    spliced.append(text.substr(0, start)).append(replacement).append(text.substr(end));
    return spliced;
}

}

using ivra::platform::TextRange;

std::optional<std::string> LokView::text_for_range(TextRange range, TextRange& adjusted) const
{
    if (!marked_text)
        return std::nullopt;
    auto length = ime::utf16_len(*marked_text);
    TextRange clamped { std::min(range.start, length), std::min(range.end, length) };
    adjusted = clamped;
    if (clamped.end < clamped.start)
        return std::string();
    auto start = ime::byte_offset(*marked_text, clamped.start);
    auto end = ime::byte_offset(*marked_text, clamped.end);
    return marked_text->substr(start, end - start);
}

void LokView::replace_text_in_range(std::optional<TextRange> range, std::string const& text)
{
    std::string committed = marked_text && range ? ime::splice_utf16(*marked_text, *range, text) : text;
    queue_committed(std::move(committed));
    marked_text.reset();
}

void LokView::replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> selected)
{
    bool spliced = marked_text && range;
    std::string composed = spliced ? ime::splice_utf16(*marked_text, *range, text) : text;
    std::size_t anchor = spliced ? range->start : 0;
    if (composed.empty()) {
        // The input method dropped the composition: the engine hears it end.
        queue_committed({});
        marked_text.reset();
        return;
    }
    queue_text(composed, client::TextInputType::Text);
    auto length = ime::utf16_len(composed);
    if (selected)
        marked_range = { std::min(anchor + selected->start, length), std::min(anchor + selected->end, length) };
    else {
        auto caret = std::min(anchor + ime::utf16_len(text), length);
        marked_range = { caret, caret };
    }
    marked_text = std::move(composed);
}

void LokView::unmark_text()
{
    if (!marked_text)
        return;
    auto composed = std::move(*marked_text);
    marked_text.reset();
    replace_text_in_range(std::nullopt, composed);
}

ivra::platform::TextSelection LokView::selected_text_range() const
{
    if (!marked_text)
        return {};
    return { marked_range, false };
}

std::optional<TextRange> LokView::marked_text_range() const
{
    if (!marked_text)
        return std::nullopt;
    return TextRange { 0, ime::utf16_len(*marked_text) };
}

namespace {

// Hands the window's text input to the view for as long as the view lives. The window may call it
// inside an update of its own (text typed on a key press): a change then runs as soon as that update
// ends, in the order it came, and a question finds no answer.
class ViewInputHandler final : public ivra::platform::InputHandler {
public:
    ViewInputHandler(ivra::WeakEntity<LokView> view, ivra::AsyncContext cx)
        : m_view(std::move(view))
        , m_cx(std::move(cx))
    {
    }

    std::optional<ivra::platform::TextSelection> selected_text_range(bool) override
    {
        return ask([](LokView& view) { return view.selected_text_range(); });
    }
    std::optional<TextRange> marked_text_range() override
    {
        return ask([](LokView& view) { return view.marked_text_range(); }).value_or(std::nullopt);
    }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& text) override
    {
        change([range, text](LokView& view) { view.replace_text_in_range(range, text); });
    }
    void replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> selected) override
    {
        change([range, text, selected](LokView& view) { view.replace_and_mark_text_in_range(range, text, selected); });
    }
    void unmark_text() override
    {
        change([](LokView& view) { view.unmark_text(); });
    }
    // The candidate window goes to the engine's cursor whatever the range; none without one.
    std::optional<ivra::platform::LogicalBounds> bounds_for_range(TextRange) override
    {
        return ask([](LokView& view) { return view.cursor_bounds(); }).value_or(std::nullopt);
    }
    std::optional<ivra::platform::LogicalBounds> ime_cursor_bounds() override
    {
        return ask([](LokView& view) { return view.cursor_bounds(); }).value_or(std::nullopt);
    }

private:
    template<typename F>
    auto ask(F&& work) -> std::optional<std::invoke_result_t<F&, LokView&>>
    {
        auto cell = m_cx.app().lock();
        if (!cell || cell->is_borrowed())
            return std::nullopt;
        auto done = m_cx.update_entity(m_view, [&](LokView& view, ivra::Context<LokView>&) { return work(view); });
        if (!done)
            return std::nullopt;
        return std::move(*done);
    }

    template<typename F>
    void change(F work)
    {
        auto cell = m_cx.app().lock();
        if (!cell)
            return;
        cell->run_when_free([view = m_view, work = std::move(work)](ivra::App& app) mutable {
            if (auto alive = view.upgrade())
                app.update_entity(*alive, [&](LokView& state, ivra::Context<LokView>&) { work(state); });
        });
    }

    ivra::WeakEntity<LokView> m_view;
    ivra::AsyncContext m_cx;
};

}

std::shared_ptr<ivra::platform::InputHandler> LokView::input_handler(ivra::WeakEntity<LokView> view, ivra::AsyncContext cx)
{
    return std::make_shared<ViewInputHandler>(std::move(view), std::move(cx));
}

}
