/*
 * Checks how a keymap ranks, disables and looks up bindings, and how single bindings load. Small
 * helpers turn text into context stacks and keystrokes and reduce a match to its action names in
 * precedence order. Each keymap test fills fresh keymaps, where a binding's position in the
 * batches is its index and so decides ties. The last two tests cover loading itself, including
 * texts that must stop the program.
 */
#include <gtest/gtest.h>

#include "framework/keymap/keymap.h"

namespace ivra {
namespace {

// The names matter beyond readable output: an unbind refers to its target by this text.
struct Save : UnitAction<Save> {
    static constexpr std::string_view NAME = "office::Save";
};
struct Print : UnitAction<Print> {
    static constexpr std::string_view NAME = "office::Print";
};
struct Kill : UnitAction<Kill> {
    static constexpr std::string_view NAME = "editor::Kill";
};
struct Chord : UnitAction<Chord> {
    static constexpr std::string_view NAME = "editor::Chord";
};

// Contexts are given root first, so the last one is the focused context.
std::vector<KeyContext> stack_of(std::initializer_list<char const*> contexts)
{
    std::vector<KeyContext> stack;
    for (auto text : contexts)
        stack.push_back(KeyContext::parse(text).value());
    return stack;
}

// Keystrokes are separated by exactly one space; a double space would pass an empty piece to the
// parser. An empty text gives no keystrokes.
std::vector<Keystroke> typed(std::string_view text)
{
    std::vector<Keystroke> keys;
    std::size_t start = 0;
    while (start < text.size()) {
        auto space = text.find(' ', start);
        // Without a further space the length is huge, and substr cuts it off at the end of the
        // text.
        keys.push_back(Keystroke::parse(text.substr(start, space - start)).value());
        // Leaving here is necessary: npos + 1 wraps to 0, and the loop would start over without
        // end.
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    return keys;
}

std::vector<std::string_view> names(Keymap::Match const& match)
{
    std::vector<std::string_view> out;
    for (auto const& binding : match.bindings)
        out.push_back(binding.action().name());
    return out;
}

using Names = std::vector<std::string_view>;

TEST(Keymap, LaterDefinitionsAndDeeperContextsComeFirst)
{
    Keymap keymap;
    // The secondary modifier has to mean ctrl for these to match the typed ctrl-s. Both bindings
    // get the full depth of 2, so index 1 goes before index 0.
    keymap.add_bindings({ KeyBinding::make("secondary-s", Save {}), KeyBinding::make("secondary-s", Print {}) });
    auto both = keymap.match_input(typed("ctrl-s"), stack_of({ "workspace", "editor" }));
    EXPECT_EQ(names(both), (Names { "office::Print", "office::Save" }));
    EXPECT_FALSE(both.pending);

    // Without a predicate a binding has the full depth and beats one that holds only higher up.
    Keymap depth;
    // Save gets depth 2 from the stack size. Print holds only for the prefix of one context, so
    // its depth is 1 and it comes second despite its later definition.
    depth.add_bindings({ KeyBinding::make("ctrl-k", Save {}), KeyBinding::make("ctrl-k", Print {}, "workspace") });
    EXPECT_EQ(names(depth.match_input(typed("ctrl-k"), stack_of({ "workspace", "editor" }))), (Names { "office::Save", "office::Print" }));
    // One that holds at the focused context ties on depth, and the later one wins the tie.
    Keymap tie;
    // Here "editor" holds for the full stack, so both have depth 2 and index 1 wins.
    tie.add_bindings({ KeyBinding::make("ctrl-k", Save {}), KeyBinding::make("ctrl-k", Print {}, "editor") });
    EXPECT_EQ(names(tie.match_input(typed("ctrl-k"), stack_of({ "workspace", "editor" }))), (Names { "office::Print", "office::Save" }));
    EXPECT_EQ(names(tie.match_input(typed("ctrl-k"), {})), (Names { "office::Save" })) << "an empty stack matches only unconditional bindings";
}

TEST(Keymap, NoActionAndUnbindSwitchOthersOff)
{
    Keymap keymap;
    // In a stack of just "editor" all four have depth 1 and are walked as 3, 2, 1, 0. Print is
    // taken before the no-action is met, and Kill and Save come after it and are dropped.
    keymap.add_bindings({
        KeyBinding::make("secondary-s", Save {}),
        KeyBinding::make("secondary-s", Kill {}),
        KeyBinding::make("secondary-s", nulo::NoAction {}, "editor"),
        KeyBinding::make("secondary-s", Print {}, "editor"),
    });
    // Print is defined after the no-action at the same depth, so it ranks above and stays.
    EXPECT_EQ(names(keymap.match_input(typed("ctrl-s"), stack_of({ "editor" }))), (Names { "office::Print" }));
    // The no-action's predicate fails in "pane", so it neither matches nor disables, and Print
    // drops out for the same reason.
    EXPECT_EQ(names(keymap.match_input(typed("ctrl-s"), stack_of({ "pane" }))), (Names { "editor::Kill", "office::Save" }));
    EXPECT_EQ(keymap.disabling_binding_indices(), (std::vector<std::size_t> { 2 }));
    // A no-action is listed among the disabling indices instead of under its type.
    EXPECT_EQ(keymap.binding_indices_for(type_id<nulo::NoAction>()), nullptr);

    Keymap unbinding;
    // The unbind has index 2 and is met first. It removes only the action it names, so Kill stays
    // although it shares the keystroke.
    unbinding.add_bindings({
        KeyBinding::make("secondary-s", Save {}),
        KeyBinding::make("secondary-s", Kill {}),
        KeyBinding::make("secondary-s", nulo::Unbind("office::Save")),
    });
    EXPECT_EQ(names(unbinding.match_input(typed("ctrl-s"), stack_of({ "editor" }))), (Names { "editor::Kill" }));
}

// Whether to wait for more keys depends on definition order. A longer binding keeps the input
// pending only if it comes after the one that already matches and has not been switched off since.
TEST(Keymap, PendingMultiKeystrokeInput)
{
    Keymap longer_later;
    // Kill at index 0 matches at once and Chord at index 1 is defined later, so both a match and a
    // pending state are reported.
    longer_later.add_bindings({ KeyBinding::make("secondary-k", Kill {}), KeyBinding::make("secondary-k secondary-s", Chord {}) });
    auto first = longer_later.match_input(typed("ctrl-k"), {});
    EXPECT_EQ(names(first), (Names { "editor::Kill" }));
    EXPECT_TRUE(first.pending);
    auto whole = longer_later.match_input(typed("ctrl-k ctrl-s"), {});
    EXPECT_EQ(names(whole), (Names { "editor::Chord" }));
    EXPECT_FALSE(whole.pending);

    Keymap longer_first;
    // With the order reversed, Chord at index 0 lies before the taken Kill at index 1, so there is
    // nothing to wait for.
    longer_first.add_bindings({ KeyBinding::make("secondary-k secondary-s", Chord {}), KeyBinding::make("secondary-k", Kill {}) });
    EXPECT_FALSE(longer_first.match_input(typed("ctrl-k"), {}).pending);

    Keymap switched_off;
    // Chord first offers its sequence, then the no-action with equal keystrokes takes it back. The
    // typed key alone matches nothing, so this result comes from the pending step alone.
    switched_off.add_bindings({ KeyBinding::make("secondary-k secondary-s", Chord {}),
        KeyBinding::make("secondary-k secondary-s", nulo::NoAction {}) });
    EXPECT_FALSE(switched_off.match_input(typed("ctrl-k"), {}).pending);
}

TEST(Keymap, BindingForAnActionSkipsDisabledOnes)
{
    Keymap keymap;
    // The search tries index 1 first. The no-action at index 2 has the same keystrokes, and
    // "editor || pane" covers "editor", so the search falls back to index 0.
    keymap.add_bindings({
        KeyBinding::make("ctrl-s", Save {}),
        KeyBinding::make("ctrl-alt-s", Save {}, "editor"),
        KeyBinding::make("ctrl-alt-s", nulo::NoAction {}, "editor || pane"),
    });
    auto found = keymap.binding_for_action(Save {}, stack_of({ "editor" }));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->keystrokes(), typed("ctrl-s")) << "the later binding is switched off by a covering no-action";
    // Nothing binds Print in this keymap, so the search ends at the missing type entry.
    EXPECT_FALSE(keymap.binding_for_action(Print {}, stack_of({ "editor" })).has_value());

    Keymap unbound;
    // An unbind without a predicate covers any condition, so the one binding for Print is ruled
    // out before matching.
    unbound.add_bindings({ KeyBinding::make("ctrl-p", Print {}, "editor"), KeyBinding::make("ctrl-p", nulo::Unbind("office::Print")) });
    EXPECT_FALSE(unbound.binding_for_action(Print {}, stack_of({ "editor" })).has_value());
    // The binding asked about is built on the spot, since only its keystrokes and action are used.
    EXPECT_FALSE(unbound.is_binding_active(KeyBinding::make("ctrl-p", Print {}, "editor"), stack_of({ "editor" })));
}

TEST(Keymap, EveryBatchRaisesTheVersionOnceAndIndicesAscend)
{
    Keymap keymap;
    keymap.add_bindings({});
    EXPECT_EQ(keymap.version(), 1u);
    // Indices count on across batches and types: Print takes 2, so the Save added in the next
    // batch gets 3. The three calls, the empty one included, bring the version to 3.
    keymap.add_bindings({ KeyBinding::make("a", Save {}), KeyBinding::make("b", Save {}), KeyBinding::make("c", Print {}) });
    keymap.add_bindings({ KeyBinding::make("d", Save {}) });
    EXPECT_EQ(keymap.version(), 3u);
    EXPECT_EQ(*keymap.binding_indices_for(type_id<Save>()), (std::vector<std::size_t> { 0, 1, 3 }));
}

TEST(KeyBinding, LoadsSequencesAndSharesThePredicateWithClones)
{
    // Spaces at either end are ignored, and an ideographic space separates keystrokes just like an
    // ordinary one.
    auto binding = KeyBinding::make("  secondary-k\u3000secondary-s ", Chord {}, "editor && !readonly");
    EXPECT_EQ(binding.keystrokes(), typed("ctrl-k ctrl-s"));
    auto copy = binding;
    // Compares addresses, so a copy must point to the same predicate and not to an equal one of
    // its own.
    EXPECT_EQ(copy.predicate(), binding.predicate());
    EXPECT_TRUE(copy.action().equals(binding.action()));
    // The faulty keystroke sits between two good ones, so the error has to name that piece and not
    // the whole text.
    auto bad = KeyBinding::load("ctrl-k a-b ctrl-s", std::make_unique<Chord>(), nullptr, false, std::nullopt,
        IdentityKeystrokeMapper::instance());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().keystroke, "a-b");
}

// Each statement runs in a child process, and the pattern is matched against its error output. The
// braces are escaped because the pattern is a regular expression. The second case has a good
// keystroke, so the stop comes from its predicate.
TEST(KeyBindingDeathTest, TextsThatDoNotParseStopTheProgram)
{
    EXPECT_DEATH(KeyBinding::make("ctrl-x-y", Save {}), "InvalidKeystrokeError \\{ keystroke: \"ctrl-x-y\" \\}");
    EXPECT_DEATH(KeyBinding::make("ctrl-s", Save {}, "a &&"), "unexpected end");
}

}
}
