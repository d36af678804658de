#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "framework/core/type_id.h"

namespace ivra {

// A command value. Menus, key bindings and the command palette name actions ("office::Save");
// windows dispatch them by their type.
class Action {
public:
    virtual ~Action() = default;
    virtual TypeId type_id() const = 0;
    virtual std::unique_ptr<Action> boxed_clone() const = 0;
    virtual bool equals(Action const& other) const = 0;
    virtual std::string_view name() const = 0;
};

// An action that carries no data: equal to every value of its own type. `Self` names itself
// with `static constexpr std::string_view NAME`.
template<typename Self>
class UnitAction : public Action {
public:
    TypeId type_id() const override { return ivra::type_id<Self>(); }
    std::unique_ptr<Action> boxed_clone() const override { return std::make_unique<Self>(); }
    bool equals(Action const& other) const override { return other.type_id() == type_id(); }
    std::string_view name() const override { return Self::NAME; }
};

using ActionBuilder = base::Result<std::unique_ptr<Action>> (*)(nlohmann::json const& input);
using ActionSchema = std::optional<nlohmann::json> (*)();

// What an action type announces about itself. Every text is static.
struct ActionRegistration {
    std::string_view name;
    ActionBuilder build;
    ActionSchema input_schema;
    std::span<std::string_view const> deprecated_aliases;
    TypeId type;
    std::optional<std::string_view> deprecation_message;
    std::optional<std::string_view> documentation;
};

// One entry of the process-wide announcement list; one static node per action type.
struct ActionRegistrationNode {
    ActionRegistration (*record)();
    ActionRegistrationNode* next { nullptr };
    std::atomic<bool> submitted { false };
};

// Pushes the node onto the announcement list, lock-free. A node already on the list is left as
// it is, so a registration function that runs twice announces nothing twice.
void submit_action(ActionRegistrationNode& node);
ActionRegistrationNode* action_registration_head();

namespace detail {

template<typename A>
base::Result<std::unique_ptr<Action>> build_unit_action(nlohmann::json const&)
{
    return std::make_unique<A>();
}

// Out of line: the header needs only the declaration of the JSON type, and the whole type costs
// seconds in each of the hundreds of files that announce or dispatch an action.
std::optional<nlohmann::json> no_input_schema();

}

// The registration record of a unit action; `A` may also give `DOCUMENTATION`.
template<typename A>
ActionRegistration unit_action_registration()
{
    ActionRegistration record {
        .name = A::NAME,
        .build = &detail::build_unit_action<A>,
        .input_schema = &detail::no_input_schema,
        .deprecated_aliases = {},
        .type = type_id<A>(),
        .deprecation_message = std::nullopt,
        .documentation = std::nullopt,
    };
    if constexpr (requires { A::DOCUMENTATION; })
        record.documentation = A::DOCUMENTATION;
    return record;
}

// The record of `A`: from `A::registration()` when it has one, else a unit action's.
template<typename A>
ActionRegistration action_registration()
{
    if constexpr (requires { A::registration(); })
        return A::registration();
    else
        return unit_action_registration<A>();
}

// Announces `A`. Called from each module's registration function at start-up.
template<typename A>
void register_action()
{
    static ActionRegistrationNode node { .record = &action_registration<A> };
    submit_action(node);
}

struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
};

// Every announced action, by name and by type. Built once when the App is made; never changes.
class ActionRegistry {
public:
    struct Builder {
        ActionBuilder build;
        ActionSchema input_schema;
    };

    // From the process-wide announcement list.
    static ActionRegistry load();
    // From a list given by its head; the last announced comes first.
    static ActionRegistry from_list(ActionRegistrationNode const* head);

    // Names and deprecated aliases, each action's aliases before its name, latest announcement first.
    std::vector<std::string_view> const& all_names() const { return m_all_names; }
    base::Result<std::unique_ptr<Action>> build(std::string_view name, nlohmann::json const& input) const;
    std::optional<Builder> builder(std::string_view name) const;
    std::optional<std::string_view> name_of(TypeId type) const;
    std::optional<std::string_view> alias_target(std::string_view alias) const;
    std::optional<std::string_view> deprecation_message(std::string_view name) const;
    std::optional<std::string_view> documentation(std::string_view name) const;

private:
    template<typename V>
    using ByName = std::unordered_map<std::string_view, V, StringViewHash, std::equal_to<>>;

    std::vector<std::string_view> m_all_names;
    ByName<Builder> m_builders;
    std::unordered_map<TypeId, std::string_view, TypeIdHash> m_names_by_type;
    ByName<std::string_view> m_deprecated_aliases;
    ByName<std::string_view> m_deprecation_messages;
    ByName<std::string_view> m_documentation;
};

namespace nulo {

// Bound to keystrokes, unbinds them where it is the match of highest precedence.
struct NoAction final : UnitAction<NoAction> {
    static constexpr std::string_view NAME = "nulo::NoAction";
    static constexpr std::string_view DOCUMENTATION = "Action with special handling which unbinds the keybinding this is associated with,\n"
                                                      "if it is the highest precedence match.";
};

// Unbinds later bindings of the same keystrokes that dispatch the named action.
class Unbind final : public Action {
public:
    static constexpr std::string_view NAME = "nulo::Unbind";
    static std::string_view const DOCUMENTATION;

    explicit Unbind(std::string action_name)
        : m_action_name(std::move(action_name))
    {
    }
    std::string const& action_name() const { return m_action_name; }

    TypeId type_id() const override { return ivra::type_id<Unbind>(); }
    std::unique_ptr<Action> boxed_clone() const override { return std::make_unique<Unbind>(m_action_name); }
    bool equals(Action const& other) const override;
    std::string_view name() const override { return NAME; }

    static ActionRegistration registration();

private:
    std::string m_action_name;
};

}

// Announces the framework's own actions.
void register_framework_actions();

}
