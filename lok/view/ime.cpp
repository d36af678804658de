/*
 * Keeps the text an input method is composing and passes each change to the engine. The
 * composition lives in the view's `marked_text` as UTF-8, while the input method speaks of it in
 * UTF-16 ranges counted from its start, so each range is converted before the text is cut. A
 * changed composition is queued whole as text; when it ends it is queued as committed and
 * `marked_text` is cleared. The adapter at the end carries the window's calls to the view for as
 * long as the view exists.
 */
#include "lok/view/ime.h"

#include <algorithm>

#include "framework/window/platform_input_handler.h"
#include "framework/window/text_input_adapter.h"
#include "lok/view/lok_view.h"

namespace ulvo_lok::view {

namespace ime {

namespace {

// The UTF-16 units of the character a byte starts; continuation bytes start none.
std::size_t units_of(unsigned char byte)
{
    // UTF-8 continuation bytes have the top bits 10. A lead byte from 0xF0 on starts a character
    // above U+FFFF, which UTF-16 writes as a surrogate pair: the bytes F0 9F 98 80 count 2, 0, 0,
    // 0, and C3 A9 count 1, 0.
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
    // Steps over whole characters, so the result never splits one. An offset between the halves of
    // a surrogate pair lands behind the character: with "a", a four-byte character and "b", offset
    // 1 gives byte 1, while 2 and 3 both give byte 5.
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
    // An end before the start would cut bytes out twice or leave them doubled; raised to the
    // start, the range {3, 1} becomes a plain insertion at 3.
    auto end = byte_offset(text, std::max(range.end, range.start));
    std::string spliced;
    spliced.reserve(start + replacement.size() + (text.size() - end));
    spliced.append(text.substr(0, start)).append(replacement).append(text.substr(end));
    return spliced;
}

}

using ivra::platform::TextRange;

// Answers from the composition alone; without one there is no text to give and `adjusted` is left
// as it came. Otherwise `adjusted` reports the range after it was cut to the composition's length.
std::optional<std::string> LokView::text_for_range(TextRange range, TextRange& adjusted) const
{
    if (!marked_text)
        return std::nullopt;
    auto length = ime::utf16_len(*marked_text);
    TextRange clamped { std::min(range.start, length), std::min(range.end, length) };
    adjusted = clamped;
    // Without this, `end - start` would wrap around and the call would return the rest of the
    // composition.
    if (clamped.end < clamped.start)
        return std::string();
    auto start = ime::byte_offset(*marked_text, clamped.start);
    auto end = ime::byte_offset(*marked_text, clamped.end);
    return marked_text->substr(start, end - start);
}

// A range counts within the composition: with "abcd" composed, "X" for {1, 3} commits "aXd".
// Without a range the text takes the place of the whole composition, and without a composition the
// range is ignored.
void LokView::replace_text_in_range(std::optional<TextRange> range, std::string const& text)
{
    std::string committed = marked_text && range ? ime::splice_utf16(*marked_text, *range, text) : text;
    queue_committed(std::move(committed));
    marked_text.reset();
}

// `selected` counts from the start of the new text, so the anchor moves it into the composition.
// With "abcd" composed, "XY" for {1, 3} and a selection of {1, 2} give "aXYd" and the marked range
// {2, 3}. With no selection the caret goes behind the new text, at 3.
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
    // Moved last, since the length and the queued text above are still taken from `composed`.
    marked_text = std::move(composed);
}

// Commits the composition as it stands; with none, nothing is queued. The missing range makes
// `replace_text_in_range` take the text whole instead of splicing it.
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

// The document view as the window's text-taking view; the bridge brings each step here inside an
// update of the view's window, in the order the input method sent them.
class ViewAdapter final : public ivra::TextInputAdapter {
public:
    explicit ViewAdapter(ivra::WeakEntity<LokView> view)
        : m_view(std::move(view))
    {
    }

    std::optional<ivra::platform::TextSelection> selected_text_range(bool, ivra::Window&, ivra::App& app) override
    {
        return read(app, [](LokView& view) { return view.selected_text_range(); });
    }
    std::optional<TextRange> marked_text_range(ivra::Window&, ivra::App& app) override
    {
        // `read` wraps the view's own optional in a second one; `value_or` folds a view that is
        // gone and a view without a composition into the same answer.
        return read(app, [](LokView& view) { return view.marked_text_range(); }).value_or(std::nullopt);
    }
    std::optional<std::string> text_for_range(TextRange range, TextRange& adjusted, ivra::Window&, ivra::App& app) override
    {
        return read(app, [&](LokView& view) { return view.text_for_range(range, adjusted); }).value_or(std::nullopt);
    }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& text, ivra::Window&, ivra::App& app) override
    {
        change(app, [&](LokView& view) { view.replace_text_in_range(range, text); });
    }
    void replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> selected, ivra::Window&, ivra::App& app) override
    {
        change(app, [&](LokView& view) { view.replace_and_mark_text_in_range(range, text, selected); });
    }
    void unmark_text(ivra::Window&, ivra::App& app) override
    {
        change(app, [](LokView& view) { view.unmark_text(); });
    }
    // The candidate window goes to the engine's cursor whatever the range; none without one.
    std::optional<ivra::platform::LogicalBounds> bounds_for_range(TextRange, ivra::Window&, ivra::App& app) override
    {
        return read(app, [](LokView& view) { return view.cursor_bounds(); }).value_or(std::nullopt);
    }
    std::optional<std::size_t> character_index_for_point(ivra::platform::LogicalPoint, ivra::Window&, ivra::App&) override { return std::nullopt; }

private:
    template<typename F>
    auto read(ivra::App& app, F&& work) -> std::optional<std::invoke_result_t<F&, LokView&>>
    {
        // The strong handle lives to the end of the call, so the view cannot go away during the
        // work. A view already gone reads as none, and in `change` the step is dropped.
        auto alive = m_view.upgrade();
        if (!alive)
            return std::nullopt;
        return app.update_entity(*alive, [&](LokView& view, ivra::Context<LokView>&) { return work(view); });
    }
    template<typename F>
    void change(ivra::App& app, F&& work)
    {
        if (auto alive = m_view.upgrade())
            app.update_entity(*alive, [&](LokView& view, ivra::Context<LokView>&) { work(view); });
    }

    // Weak, so that the window's input handler does not keep a closed view alive.
    ivra::WeakEntity<LokView> m_view;
};

}

std::shared_ptr<ivra::platform::InputHandler> LokView::input_handler(ivra::WeakEntity<LokView> view, ivra::WindowId window, ivra::AsyncContext cx)
{
    return std::make_shared<ivra::PlatformInputHandler>(std::move(cx), window, std::make_shared<ViewAdapter>(std::move(view)));
}

}
