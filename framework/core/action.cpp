/*
 * Collects the actions announced by the program's modules and answers questions about them by name
 * or type. Announcing pushes a static node onto one process-wide atomic list; loading walks that
 * list once and copies each record into the registry's maps. A registry is therefore a snapshot:
 * an action announced after `load()` does not appear in it. The lookups report an unknown key as
 * an empty result or an error, while a name clash during loading stops the program.
 */
#include "framework/core/action.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"

namespace ivra {

namespace {

// Links nodes it does not own; they must live as long as the list is read, which the static node
// in `register_action` ensures.
std::atomic<ActionRegistrationNode*> g_action_head { nullptr };

}

void submit_action(ActionRegistrationNode& node)
{
    // Only the first caller sees false and goes on. Pushing a listed node again would overwrite
    // its `next` and could close the list into a loop.
    if (node.submitted.exchange(true, std::memory_order_acq_rel))
        return;
    auto* head = g_action_head.load(std::memory_order_acquire);
    // A failed exchange loads the current head into `head`, so `next` has to be set anew on each
    // try. The release order makes the node's contents visible to readers that load the head with
    // acquire.
    do {
        node.next = head;
    } while (!g_action_head.compare_exchange_weak(head, &node, std::memory_order_release, std::memory_order_acquire));
}

ActionRegistrationNode* action_registration_head()
{
    return g_action_head.load(std::memory_order_acquire);
}

std::optional<nlohmann::json> detail::no_input_schema()
{
    return std::nullopt;
}

ActionRegistry ActionRegistry::load()
{
    return from_list(action_registration_head());
}

// Announcing A with alias a1 and then B yields the names B, a1, A. The maps keep views, not
// copies, so the texts must outlive the registry.
ActionRegistry ActionRegistry::from_list(ActionRegistrationNode const* head)
{
    ActionRegistry registry;
    for (auto const* node = head; node; node = node->next) {
        auto record = node->record();
        // Names and aliases share this map, so a clash is found in either order: a name that an
        // earlier visited record took as its alias stops here.
        if (registry.m_builders.contains(record.name))
            base::fatal(fmt::format("Action with name `{}` already registered (might be registered in `#[action(deprecated_aliases = [...])]`.", record.name));
        Builder builder { record.build, record.input_schema };
        registry.m_builders.emplace(record.name, builder);
        for (auto alias : record.deprecated_aliases) {
            if (registry.m_builders.contains(alias))
                base::fatal(fmt::format("Action with name `{}` already registered. `{}` is specified in `#[action(deprecated_aliases = [...])]` for action `{}`.", alias, alias, record.name));
            // The alias gets the same builder, so input written for the old name still builds the
            // action.
            registry.m_builders.emplace(alias, builder);
            registry.m_deprecated_aliases.emplace(alias, record.name);
            registry.m_all_names.push_back(alias);
        }
        // If two records with different names share a type, the one visited last, hence announced
        // first, gives the name.
        registry.m_names_by_type.insert_or_assign(record.type, record.name);
        registry.m_all_names.push_back(record.name);
        // Filed under the current name only; a caller holding an alias has to go through
        // `alias_target` first.
        if (record.deprecation_message)
            registry.m_deprecation_messages.emplace(record.name, *record.deprecation_message);
        if (record.documentation)
            registry.m_documentation.emplace(record.name, *record.documentation);
    }
    return registry;
}

// Accepts aliases as well as names. Errors from the action's own builder are passed on unchanged.
base::Result<std::unique_ptr<Action>> ActionRegistry::build(std::string_view name, nlohmann::json const& input) const
{
    auto found = m_builders.find(name);
    if (found == m_builders.end())
        return base::Error::not_found(fmt::format("no action named {}", name));
    return found->second.build(input);
}

std::optional<ActionRegistry::Builder> ActionRegistry::builder(std::string_view name) const
{
    auto found = m_builders.find(name);
    if (found == m_builders.end())
        return std::nullopt;
    return found->second;
}

namespace {

template<typename Map>
std::optional<std::string_view> find_text(Map const& map, std::string_view key)
{
    auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

}

std::optional<std::string_view> ActionRegistry::name_of(TypeId type) const
{
    auto found = m_names_by_type.find(type);
    if (found == m_names_by_type.end())
        return std::nullopt;
    return found->second;
}

// Empty for a current name as well as for an unknown one, since only aliases are entered.
std::optional<std::string_view> ActionRegistry::alias_target(std::string_view alias) const
{
    return find_text(m_deprecated_aliases, alias);
}

std::optional<std::string_view> ActionRegistry::deprecation_message(std::string_view name) const
{
    return find_text(m_deprecation_messages, name);
}

std::optional<std::string_view> ActionRegistry::documentation(std::string_view name) const
{
    return find_text(m_documentation, name);
}

namespace nulo {

std::string_view const Unbind::DOCUMENTATION = "Action with special handling which unbinds later bindings of the same keystrokes when they\n"
                                               "dispatch the named action, regardless of that action's context.\n\n"
                                               "In keymaps it is written \"shift-tab\": [\"nulo::Unbind\", \"ulvo::FocusPrev\"]";

// The names are compared as text: an alias and the current name of one action make two unequal
// values.
bool Unbind::equals(Action const& other) const
{
    auto const* unbind = dynamic_cast<Unbind const*>(&other);
    return unbind && unbind->m_action_name == m_action_name;
}

ActionRegistration Unbind::registration()
{
    return {
        .name = NAME,
        .build = [](nlohmann::json const& input) -> base::Result<std::unique_ptr<Action>> {
            // Checked first because `get<std::string>()` throws on any other JSON type. Whether
            // the named action exists is not checked here.
            if (!input.is_string())
                return base::Error::invalid_input(fmt::format("{} takes the name of an action", NAME));
            return std::make_unique<Unbind>(input.get<std::string>());
        },
        .input_schema = []() -> std::optional<nlohmann::json> { return nlohmann::json { { "type", "string" }, { "description", DOCUMENTATION } }; },
        .deprecated_aliases = {},
        .type = ivra::type_id<Unbind>(),
        .deprecation_message = std::nullopt,
        .documentation = DOCUMENTATION,
    };
}

}

// Has to run before `ActionRegistry::load()` for these two to be found. Calling it again changes
// nothing, as the nodes are already marked submitted.
void register_framework_actions()
{
    register_action<nulo::Unbind>();
    register_action<nulo::NoAction>();
}

}
