#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/elements/text.h"
#include "framework/value/highlight.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::editor::hints {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::editor::hints";

enum class CompletionKind : std::uint8_t { Module = 0,
    Struct = 1,
    Enum = 2,
    Interface = 3,
    Function = 4,
    Method = 5,
    Property = 6,
    Variable = 7,
    Constant = 8,
    Keyword = 9,
    Snippet = 10 };

struct CompletionItem {
    ivra::SharedString label;
    std::optional<ivra::SharedString> detail;
    std::optional<ivra::SharedString> documentation;
    CompletionKind kind = CompletionKind::Function;
};

struct CompletionMatch {
    CompletionItem item;
    std::int32_t score = 0;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// The items the query matches, best first: higher score, then shorter label, then item order.
std::vector<CompletionMatch> match_completions(std::span<CompletionItem const> items, std::string_view query);

using SelectFn = std::shared_ptr<std::function<void(CompletionItem const&, ivra::Window&, ivra::App&)> const>;
using ChangeFn = std::shared_ptr<std::function<void(std::size_t, ivra::Window&, ivra::App&)> const>;

// The completion candidates for the text before the caret, with the selected one's documentation
// beside them. Its host places it, moves the selection and takes the keys.
class CompletionMenu {
public:
    CompletionMenu(ivra::ElementId id, std::vector<CompletionItem> items, ivra::SharedString query, std::size_t selected)
        : m_id(std::move(id))
        , m_items(std::move(items))
        , m_query(std::move(query))
        , m_selected(selected)
    {
    }
    CompletionMenu&& on_select(SelectFn callback) &&
    {
        m_on_select = std::move(callback);
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<CompletionItem> m_items;
    ivra::SharedString m_query;
    std::size_t m_selected;
    SelectFn m_on_select;
};

struct Signature {
    // Byte ranges of the parameters inside the label.
    std::vector<std::pair<std::size_t, std::size_t>> parameters;
    ivra::SharedString label;
    std::optional<ivra::SharedString> documentation;
};

// The signature's syntax colours with the active parameter, when it has one, in bold over them.
std::vector<std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>> signature_runs(Signature const& signature, std::size_t active_parameter, ivra::App& app);

// The signature being called with the active parameter in bold, and buttons through several.
class SignatureHelp {
public:
    SignatureHelp(ivra::ElementId id, std::vector<Signature> signatures, std::size_t active_signature, std::size_t active_parameter)
        : m_id(std::move(id))
        , m_signatures(std::move(signatures))
        , m_active_signature(active_signature)
        , m_active_parameter(active_parameter)
    {
    }
    SignatureHelp&& on_change(ChangeFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    // The signature a previous or next button goes to, round at either end.
    static std::size_t previous_of(std::size_t active, std::size_t count) { return (active + count - 1) % count; }
    static std::size_t next_of(std::size_t active, std::size_t count) { return (active + 1) % count; }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<Signature> m_signatures;
    std::size_t m_active_signature;
    std::size_t m_active_parameter;
    ChangeFn m_on_change;
};

}
