#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/app/action.h"

namespace ivra {
namespace {

namespace dup {
struct First final : UnitAction<First> {
    static constexpr std::string_view NAME = "dup::Same";
};
struct Second final : UnitAction<Second> {
    static constexpr std::string_view NAME = "dup::Same";
};
struct Aliased final : UnitAction<Aliased> {
    static constexpr std::string_view NAME = "dup::Aliased";
    static constexpr std::string_view ALIASES[] = { "dup::Same" };
    static ActionRegistration registration()
    {
        auto record = unit_action_registration<Aliased>();
        record.deprecated_aliases = ALIASES;
        return record;
    }
};
}

template<typename Later, typename Earlier>
void load_two()
{
    ActionRegistrationNode earlier { .record = &action_registration<Earlier> };
    ActionRegistrationNode later { .record = &action_registration<Later>, .next = &earlier };
    ActionRegistry::from_list(&later);
}

// The text as a regular expression that matches only itself.
std::string literally(std::string_view text)
{
    std::string pattern;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

TEST(StopMessages, EachMisuseStopsWithItsSentence)
{
    struct Case {
        char const* what;
        std::function<void()> misuse;
        std::string_view message;
    };
    std::vector<Case> cases {
        { "two actions of one name", load_two<dup::Second, dup::First>,
            "Action with name `dup::Same` already registered (might be registered in `#[action(deprecated_aliases = [...])]`." },
        { "an alias equal to an earlier name", load_two<dup::First, dup::Aliased>,
            "Action with name `dup::Same` already registered. `dup::Same` is specified in `#[action(deprecated_aliases = [...])]` for action `dup::Aliased`." },
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (auto const& c : cases)
        EXPECT_DEATH(c.misuse(), literally(c.message)) << c.what;
}

}
}
