#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "components/forms/text/text_input.h"
#include "framework/app/subscription.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::tables::builders {

struct BuilderField {
    // What keys and rules store; never shown.
    ivra::SharedString value;
    ivra::SharedString label;
};

struct SortKey {
    ivra::SharedString column;
    bool ascending = true;
    friend bool operator==(SortKey const&, SortKey const&) = default;
};

enum class FilterTest : std::uint8_t {
    Contains = 0,
    Equals = 1,
    NotEquals = 2,
    Above = 3,
    Below = 4,
    Empty = 5,
};

// The message key of a test, which is also its option in the test select.
std::string_view test_key(FilterTest test);

struct FilterRule {
    ivra::SharedString column;
    ivra::SharedString value;
    FilterTest test = FilterTest::Contains;
    friend bool operator==(FilterRule const&, FilterRule const&) = default;
};

using SortChange = std::shared_ptr<std::function<void(std::vector<SortKey> const&, ivra::Window&, ivra::App&)> const>;
using FilterChange = std::shared_ptr<std::function<void(std::vector<FilterRule> const&, bool match_any, ivra::Window&, ivra::App&)> const>;

// Sort keys over named fields, in priority order: a field and a direction each, reordered by
// dragging. The host owns the keys and gets every new list whole.
class SortBuilder {
public:
    SortBuilder(ivra::ElementId id, std::vector<BuilderField> fields, std::vector<SortKey> keys)
        : m_id(std::move(id))
        , m_fields(std::move(fields))
        , m_keys(std::move(keys))
    {
    }
    SortBuilder&& on_change(SortChange callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<BuilderField> m_fields;
    std::vector<SortKey> m_keys;
    SortChange m_on_change;
};

// What a filter builder's value handlers read: the rules and callback of the latest render.
struct FilterRecord {
    std::vector<FilterRule> rules;
    bool match_any = false;
    FilterChange on_change;
};

// The filter builder's own state: the value fields, one per rule in rule order.
struct Fields {
    std::shared_ptr<FilterRecord> shared;
    std::vector<std::pair<ivra::Entity<forms::text::TextInput>, ivra::Subscription>> inputs;
};

// Filter rules over named fields: a field, a test and a value each, joined by all or any. The
// host owns the rules; the builder keeps only the text fields, so typing is never undone by the
// host's copy arriving late.
class FilterBuilder {
public:
    FilterBuilder(ivra::ElementId id, std::vector<BuilderField> fields, std::vector<FilterRule> rules)
        : m_id(std::move(id))
        , m_fields(std::move(fields))
        , m_rules(std::move(rules))
    {
    }
    FilterBuilder&& match_any(bool any) &&
    {
        m_match_any = any;
        return std::move(*this);
    }
    FilterBuilder&& on_change(FilterChange callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<BuilderField> m_fields;
    std::vector<FilterRule> m_rules;
    FilterChange m_on_change;
    bool m_match_any = false;
};

}
