/*
 * Exercises the action registry with lists built by hand, then with the process-wide one. Three
 * unit actions stand in for an application's own, one of them with aliases and a deprecation
 * message. Each hand-built list links its nodes as static announcements would, so a test decides
 * which actions exist and in what order, apart from what the process registers. The registry reads
 * the list from its head and is then asked for names, alias targets, messages and built actions.
 * The last test pins the type names from which the type ids are derived.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/core/action.h"

namespace ivra {
namespace {

namespace office {
struct Save final : UnitAction<Save> {
    static constexpr std::string_view NAME = "office::Save";
};
struct Open final : UnitAction<Open> {
    static constexpr std::string_view NAME = "office::Open";
};
struct Quit final : UnitAction<Quit> {
    static constexpr std::string_view NAME = "office::Quit";
    static constexpr std::string_view ALIASES[] = { "office::Exit", "office::Leave" };
    // Starts from the plain unit record and only fills in the deprecation fields, so building and
    // naming work as for an action that writes no registration of its own.
    static ActionRegistration registration()
    {
        auto record = unit_action_registration<Quit>();
        record.deprecated_aliases = ALIASES;
        record.deprecation_message = "use office::Quit";
        return record;
    }
};
}

// Links nodes as announcing them in this order would: the last one announced comes first.
struct Announcements {
    // Nodes point at each other with raw pointers, so each is allocated on its own: the vector may
    // move its elements as it grows, but the nodes keep their addresses. The list has to outlive
    // any walk from head().
    std::vector<std::unique_ptr<ActionRegistrationNode>> nodes;

    template<typename A>
    Announcements& announce()
    {
        auto node = std::make_unique<ActionRegistrationNode>();
        node->record = &action_registration<A>;
        // The new node points at the one announced just before it, and the first points at
        // nothing. Announcing Save and then Quit gives Quit -> Save -> null.
        node->next = nodes.empty() ? nullptr : nodes.back().get();
        nodes.push_back(std::move(node));
        return *this;
    }
    // The most recent node is the head. At least one announcement must come first, since back()
    // needs a non-empty vector.
    ActionRegistrationNode const* head() const { return nodes.back().get(); }
};

TEST(ActionRegistry, ListsNamesLatestFirstWithAliasesBeforeTheirAction)
{
    Announcements list;
    list.announce<office::Save>().announce<office::Quit>().announce<office::Open>().announce<nulo::Unbind>().announce<nulo::NoAction>();
    auto registry = ActionRegistry::from_list(list.head());
    // Five announcements give seven names, because Quit brings two aliases. The order of
    // announcing is reversed, but the aliases keep their declared order and stand ahead of their
    // own action.
    EXPECT_EQ(registry.all_names(), (std::vector<std::string_view> { "nulo::NoAction", "nulo::Unbind", "office::Open", "office::Exit", "office::Leave", "office::Quit", "office::Save" }));

    struct Case {
        TypeId type;
        std::string_view name;
    };
    for (auto [type, name] : std::initializer_list<Case> {
             { type_id<office::Save>(), "office::Save" },
             { type_id<office::Quit>(), "office::Quit" },
             { type_id<nulo::Unbind>(), "nulo::Unbind" } })
        EXPECT_EQ(registry.name_of(type), name);
    EXPECT_EQ(registry.alias_target("office::Exit"), "office::Quit");
    EXPECT_EQ(registry.deprecation_message("office::Quit"), "use office::Quit");
    EXPECT_EQ(registry.deprecation_message("office::Save"), std::nullopt);
    // An action built through an alias reports its current name, so the old name does not live on
    // in the built action.
    auto via_alias = registry.build("office::Leave", nullptr);
    ASSERT_TRUE(via_alias.has_value());
    EXPECT_EQ((*via_alias)->name(), "office::Quit");
    EXPECT_FALSE(registry.build("office::Missing", nullptr).has_value());
}

TEST(ActionRegistry, BuildsAUnitActionFromAnyInput)
{
    Announcements list;
    list.announce<office::Save>();
    auto registry = ActionRegistry::from_list(list.head());
    // A unit action has no fields to fill, so null, a number, an object and a string all have to
    // give the same action.
    for (auto const& input : { nlohmann::json(nullptr), nlohmann::json(3), nlohmann::json::parse(R"({"a":[1]})"), nlohmann::json("text") }) {
        auto action = registry.build("office::Save", input);
        ASSERT_TRUE(action.has_value()) << input.dump();
        EXPECT_TRUE((*action)->equals(office::Save {}));
        // Neither type carries data, so only the type itself can make these two unequal.
        EXPECT_FALSE((*action)->equals(office::Open {}));
    }
}

TEST(ActionRegistry, BuildsUnbindOnlyFromAnActionName)
{
    Announcements list;
    list.announce<nulo::Unbind>().announce<nulo::NoAction>();
    auto registry = ActionRegistry::from_list(list.head());
    auto unbind = registry.build("nulo::Unbind", "office::Save");
    ASSERT_TRUE(unbind.has_value());
    EXPECT_TRUE((*unbind)->equals(nulo::Unbind("office::Save")));
    // Both sides are Unbind here, so equality has to compare the held action name as well as the
    // type.
    EXPECT_FALSE((*unbind)->equals(nulo::Unbind("office::Open")));
    EXPECT_TRUE((*unbind)->boxed_clone()->equals(**unbind));
    // Unbind needs a string. Null, a number and an empty array must each fail to build instead of
    // yielding an Unbind with an empty name.
    for (auto const& bad : { nlohmann::json(nullptr), nlohmann::json(1), nlohmann::json::array() })
        EXPECT_FALSE(registry.build("nulo::Unbind", bad).has_value()) << bad.dump();

    // The length stands in for the whole text, so any edit to the documentation that changes its
    // size has to change this number too.
    EXPECT_EQ(registry.documentation("nulo::Unbind")->size(), 229u);
    EXPECT_EQ(registry.documentation("nulo::NoAction"), "Action with special handling which unbinds the keybinding this is associated with,\nif it is the highest precedence match.");
    EXPECT_EQ(registry.documentation("office::Save"), std::nullopt);

    // What a keymap file may write after the name: a string, documented with the action's text.
    auto schema = action_registration<nulo::Unbind>().input_schema();
    ASSERT_TRUE(schema);
    EXPECT_EQ((*schema)["type"], "string");
    EXPECT_EQ((*schema)["description"], *registry.documentation("nulo::Unbind"));
    // NoAction takes no input, so it offers no schema function at all, not one that describes an
    // empty value.
    EXPECT_FALSE(action_registration<nulo::NoAction>().input_schema());
}

TEST(ActionRegistry, TheProcessListHoldsEachAnnouncementOnce)
{
    register_framework_actions();
    // The second call has to leave the list as it was. Linking the same nodes again would show up
    // as a count of 2 below.
    register_framework_actions();
    auto registry = ActionRegistry::load();
    auto names = registry.all_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "nulo::Unbind"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "nulo::NoAction"), 1);
    auto no_action = std::find(names.begin(), names.end(), "nulo::NoAction");
    auto unbind = std::find(names.begin(), names.end(), "nulo::Unbind");
    // Names come latest first, so NoAction standing ahead of Unbind means that Unbind was
    // announced before it.
    EXPECT_LT(no_action, unbind);
}

TEST(TypeIds, AreStableAndNameTheFullType)
{
    // The spelling {anonymous} is how GCC prints an unnamed namespace in __PRETTY_FUNCTION__, and
    // the name is cut from that text.
    EXPECT_EQ(type_name<office::Save>(), "ivra::{anonymous}::office::Save");
    EXPECT_EQ(type_name<nulo::Unbind>(), "ivra::nulo::Unbind");
    EXPECT_NE(type_id<office::Save>(), type_id<office::Open>());
    // Compiles only if the id is a constant expression, which ids worked out at run time would not
    // be.
    static_assert(type_id<int>() == type_id<int>());
}

}
}
