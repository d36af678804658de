/*
 * Lets the platform's input method read and edit a TextInput. TextInput::input_handler wraps an
 * Adapter, which holds the input weakly, in a handler tied to one window. Queries go through read
 * and edits through change; both upgrade the weak handle first, so a call that arrives after the
 * input is gone gives nothing or does nothing. On the way in to_bytes makes byte ranges of UTF-16
 * ones, and to_units turns answers back. The two geometry queries depend on the layout that the
 * last prepaint stored in the input.
 */
#include <utility>

#include "base/log.h"
#include "components/forms/text/text_input.h"
#include "components/forms/text/utf16.h"
#include "framework/window/platform_input_handler.h"
#include "framework/window/text_input_adapter.h"
#include "framework/window/window.h"

// How typed text and input-method steps reach a text input. Ranges cross in UTF-16 units and are
// converted against the text as it is when the step runs.
namespace ulvo_ivra_component::forms::text {

namespace {

using ivra::platform::LogicalBounds;
using ivra::platform::TextRange;
using ivra::platform::TextSelection;

constexpr std::string_view IME_TARGET = "ulvo_ivra_component::forms::text::ime";
// text-input-v3's purpose of a password field.
constexpr std::uint8_t PASSWORD_PURPOSE = 8;

// An end that lies before the start is raised to it, so {5, 2} converts as the empty range at 5
// and callers can subtract start from end without wrapping round.
Selection to_bytes(std::string_view text, TextRange range)
{
    std::size_t start = byte_offset(text, range.start);
    std::size_t end = byte_offset(text, std::max(range.start, range.end));
    return { start, end };
}

// The inverse of to_bytes. For "aéb" the bytes {1, 3} become the units {1, 2}, as é takes two
// bytes in UTF-8 but one unit in UTF-16.
TextRange to_units(std::string_view text, Selection range)
{
    auto [start, end] = utf16_range(text, range.start, range.end);
    return { start, end };
}

class Adapter final : public ivra::TextInputAdapter {
public:
    // The weak handle keeps the platform's handler from holding the input alive after its view is
    // dropped.
    explicit Adapter(ivra::WeakEntity<TextInput> input)
        : m_input(std::move(input))
    {
    }

    std::optional<TextSelection> selected_text_range(bool, ivra::Window&, ivra::App& app) override
    {
        return read(app, [](TextInput& input) { return TextSelection { to_units(input.text(), input.selection()), input.model().reversed() }; });
    }
    std::optional<TextRange> marked_text_range(ivra::Window&, ivra::App& app) override
    {
        // The work gives an optional of its own, which read wraps in another. value_or flattens
        // the two, so an input that is gone and one with no composition both answer nullopt.
        return read(app, [](TextInput& input) -> std::optional<TextRange> {
            if (auto marked = input.model().marked_range())
                return to_units(input.text(), *marked);
            return std::nullopt;
        }).value_or(std::nullopt);
    }
    // A masked field gives its bullets, never its text.
    std::optional<std::string> text_for_range(TextRange range, TextRange& adjusted, ivra::Window&, ivra::App& app) override
    {
        return read(app, [&](TextInput& input) {
            Selection bytes = to_bytes(input.text(), range);
            // Tells the caller which range the returned text covers, since the one asked for may
            // have been inverted.
            adjusted = to_units(input.text(), bytes);
            if (!input.model().masked())
                return input.text().substr(bytes.start, bytes.end - bytes.start);
            // Bullets and text differ in length, so byte offsets into the text can't cut the
            // bullets. to_shown maps both ends first: the second and third of three one-byte
            // characters are text bytes 1 to 3 but shown bytes 3 to 9.
            std::string shown = input.shown_text();
            std::size_t start = input.to_shown(bytes.start);
            return shown.substr(start, input.to_shown(bytes.end) - start);
        });
    }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& text, ivra::Window&, ivra::App& app) override
    {
        change(app, [&](TextInput& input, ivra::Context<TextInput>& cx) {
            LOG_DEBUG(IME_TARGET, "text input {}: replace {} in {} bytes", cx.entity_id().as_u64(), range ? "a range" : "no range", text.size());
            std::optional<Selection> bytes;
            // With no range given, bytes stays empty and the choice of what to replace is left to
            // commit.
            if (range)
                bytes = to_bytes(input.text(), *range);
            input.commit(bytes, text, cx);
        });
    }
    void replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> selected, ivra::Window&, ivra::App& app) override
    {
        change(app, [&](TextInput& input, ivra::Context<TextInput>& cx) {
            LOG_DEBUG(IME_TARGET, "text input {}: compose {} bytes", cx.entity_id().as_u64(), text.size());
            std::optional<Selection> bytes;
            if (range)
                bytes = to_bytes(input.text(), *range);
            std::optional<Selection> inside;
            // The selected range counts from the start of the new text, not of the field, so it is
            // converted against text.
            if (selected)
                inside = to_bytes(text, *selected);
            input.compose(bytes, text, inside, cx);
        });
    }
    void unmark_text(ivra::Window&, ivra::App& app) override
    {
        change(app, [](TextInput& input, ivra::Context<TextInput>& cx) { input.unmark(cx); });
    }
    // From the top-left of the range's start to the bottom of its end, as the last frame laid it out.
    std::optional<LogicalBounds> bounds_for_range(TextRange range, ivra::Window&, ivra::App& app) override
    {
        return read(app, [range](TextInput& input) -> std::optional<LogicalBounds> {
            Selection bytes = to_bytes(input.text(), range);
            auto start = input.caret_bounds(bytes.start);
            auto end = input.caret_bounds(bytes.end);
            // caret_bounds knows only lines that were laid out, so a range with an end scrolled
            // far out of view has no bounds.
            if (!start || !end)
                return std::nullopt;
            ivra::Pixels width = end->origin.x - start->origin.x;
            ivra::Pixels height = end->origin.y + end->size.height - start->origin.y;
            return LogicalBounds { start->origin, { width, height } };
        }).value_or(std::nullopt);
    }
    std::optional<std::size_t> character_index_for_point(ivra::platform::LogicalPoint point, ivra::Window&, ivra::App& app) override
    {
        return read(app, [point](TextInput& input) -> std::optional<std::size_t> {
            // Without a layout offset_at_point would answer 0, which would pass for a real hit at
            // the start of the text.
            if (!input.layout())
                return std::nullopt;
            return utf16_offset(input.text(), input.offset_at_point(point.x.value, point.y.value));
        }).value_or(std::nullopt);
    }

private:
    // Runs work on the live input and wraps its result; nullopt means that the input is gone. The
    // update's context is dropped, so work has no means to notify from here.
    template<typename F>
    auto read(ivra::App& app, F&& work) -> std::optional<std::invoke_result_t<F&, TextInput&>>
    {
        auto alive = m_input.upgrade();
        if (!alive)
            return std::nullopt;
        return app.update_entity(*alive, [&](TextInput& input, ivra::Context<TextInput>&) { return work(input); });
    }
    // The counterpart of read for edits: work gets the context, which commit, compose and unmark
    // need, and the edit is dropped silently when the input is gone.
    template<typename F>
    void change(ivra::App& app, F&& work)
    {
        if (auto alive = m_input.upgrade())
            app.update_entity(*alive, [&](TextInput& input, ivra::Context<TextInput>& cx) { work(input, cx); });
    }

    ivra::WeakEntity<TextInput> m_input;
};

}

// masked is fixed in the handler when it is made, so a field whose masking changes needs a new
// one; paint makes one each time it runs.
std::shared_ptr<ivra::platform::InputHandler> TextInput::input_handler(ivra::WeakEntity<TextInput> input, ivra::WindowId window, ivra::AsyncContext cx, bool masked)
{
    return std::make_shared<ivra::PlatformInputHandler>(std::move(cx), window, std::make_shared<Adapter>(std::move(input)), masked ? PASSWORD_PURPOSE : 0);
}

}
