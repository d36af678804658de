#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::forms::text {
class TextInput;
}

namespace ulvo_ivra_component::editor::find {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::editor::find";

struct FindOptions {
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
    friend bool operator==(FindOptions const&, FindOptions const&) = default;
};

// What the status says: a problem in the host's words, or how many matches and which is current.
struct FindCounts {
    std::uint64_t total = 0;
    std::optional<std::uint64_t> current;
};
using FindStatus = std::variant<ivra::SharedString, FindCounts>;

// The status as shown: its text, and whether it reads as a problem.
struct StatusText {
    ivra::SharedString text;
    bool problem;
};
StatusText status_text(FindStatus const& status, ivra::App& app);

using OptionsFn = std::shared_ptr<std::function<void(FindOptions, ivra::Window&, ivra::App&)> const>;
using FlagFn = std::shared_ptr<std::function<void(bool, ivra::Window&, ivra::App&)> const>;
using CloseFn = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

// The find and replace bar. The host owns the fields, the options, the counts and the fold, builds
// the bar every frame and hears every request through the callbacks; the bar searches nothing.
class FindWidget {
public:
    FindWidget(ivra::ElementId id, ivra::Entity<forms::text::TextInput> query, FindStatus status, FindOptions options)
        : m_id(std::move(id))
        , m_query(std::move(query))
        , m_status(std::move(status))
        , m_options(options)
    {
    }
    // With a replace field the bar is unfolded and shows the replace row.
    FindWidget&& replace(ivra::Entity<forms::text::TextInput> input) &&
    {
        m_replace = std::move(input);
        return std::move(*this);
    }
    FindWidget&& on_options(OptionsFn callback) &&
    {
        m_on_options = std::move(callback);
        return std::move(*this);
    }
    // True for the next match.
    FindWidget&& on_navigate(FlagFn callback) &&
    {
        m_on_navigate = std::move(callback);
        return std::move(*this);
    }
    // True for all matches.
    FindWidget&& on_replace(FlagFn callback) &&
    {
        m_on_replace = std::move(callback);
        return std::move(*this);
    }
    // Hears the unfolded state asked for.
    FindWidget&& on_fold(FlagFn callback) &&
    {
        m_on_fold = std::move(callback);
        return std::move(*this);
    }
    FindWidget&& on_close(CloseFn callback) &&
    {
        m_on_close = std::move(callback);
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::Entity<forms::text::TextInput> m_query;
    std::optional<ivra::Entity<forms::text::TextInput>> m_replace;
    FindStatus m_status;
    FindOptions m_options;
    OptionsFn m_on_options;
    FlagFn m_on_navigate;
    FlagFn m_on_replace;
    FlagFn m_on_fold;
    CloseFn m_on_close;
};

}

template<>
struct fmt::formatter<ulvo_ivra_component::editor::find::FindOptions> : fmt::formatter<std::string_view> {
    template<typename Context>
    auto format(ulvo_ivra_component::editor::find::FindOptions const& o, Context& cx) const
    {
        return fmt::format_to(cx.out(), "FindOptions {{ case: {}, word: {}, regex: {} }}", o.match_case, o.whole_word, o.regex);
    }
};
