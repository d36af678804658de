/*
 * Draws two editors, one for an ordered list of sort keys and one for a list of filter rules. Both
 * are driven by their owner: an edit changes a copy of the list and hands the whole copy to the
 * owner's callback, and it shows once the owner renders the builder with the new list. The sort
 * builder puts nothing of its own in the window's state. The filter builder keeps its text fields
 * there, with a record of the newest rules that the fields' subscriptions read, as these outlive
 * the frame that made them. Its render() must therefore refresh the record before it touches a
 * field.
 */
#include "components/tables/builders.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "components/buttons/button.h"
#include "components/buttons/icon_button.h"
#include "components/buttons/segmented.h"
#include "components/forms/input.h"
#include "components/forms/select.h"
#include "components/i18n/i18n.h"
#include "components/motion/reorder.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::tables::builders {

using ivra::DefiniteLength;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::ClickEvent;
using ivra::elements::div::div;
using ivra::elements::div::Div;
using primitives::icon::IconKind;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::tables::builders";
// The order in which a rule's select lists the tests. A new test has to be added here as well as
// in test_key(), or it can't be picked.
constexpr FilterTest TESTS[] = { FilterTest::Contains, FilterTest::Equals, FilterTest::NotEquals, FilterTest::Above, FilterTest::Below, FilterTest::Empty };

// Ids hang under the builder's own, so two builders in a window stay apart as long as their ids
// differ.
ElementId child(ElementId const& parent, std::string_view name)
{
    return ElementId::named_child(parent, SharedString(std::string(name)));
}

// Gives "sort-column-2" for the prefix "sort-column" and 2. The number is the row's place and not
// its content: once row 0 is removed, the controls of the next row take over its ids.
ElementId indexed(ElementId const& parent, std::string_view prefix, std::size_t i)
{
    return ElementId::named_child(parent, SharedString(fmt::format("{}-{}", prefix, i)));
}

bool has_field(std::vector<BuilderField> const& fields, SharedString const& value)
{
    return std::any_of(fields.begin(), fields.end(), [&](BuilderField const& f) { return f.value == value; });
}

// The field choices of one row: the fields `offer` accepts in field order, and the row's own
// column first when it names no field, as a document's stored settings may.
std::vector<forms::options::Choice> column_choices(std::vector<BuilderField> const& fields, SharedString const& column, std::function<bool(BuilderField const&)> const& offer)
{
    std::vector<forms::options::Choice> choices;
    // Without this the select would have no choice that matches its selected value. With fields
    // `name` and `date` and a stored column `size`, the choices are size, name, date, and `size`
    // is its own label.
    if (!has_field(fields, column))
        choices.emplace_back(column, column);
    for (auto const& field : fields)
        if (offer(field))
            choices.emplace_back(field.value, field.label);
    return choices;
}

Div row_box(float gap)
{
    return div().style([gap](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::rems(gap), DefiniteLength::rems(gap) };
    });
}

// Shrinking is off, so the selects of different rows stay lined up when the builder gets narrow.
Div fixed(float rems, ivra::ElementBox content)
{
    return div()
        .style([rems](StyleRefinement& s) {
            s.size.width = Length::rems(rems);
            s.flex_shrink = 0;
        })
        .child(std::move(content));
}

// Wraps a callback that has no use for the click event itself.
buttons::ClickCallback clicked(std::function<void(ivra::Window&, ivra::App&)> run)
{
    return buttons::click_callback([run = std::move(run)](ClickEvent const&, ivra::Window& window, ivra::App& app) { run(window, app); });
}

ivra::ElementBox remove_button(ElementId id, ivra::App& app, std::function<void(ivra::Window&, ivra::App&)> run)
{
    return ivra::into_element(buttons::icon_button::IconButton(std::move(id), IconKind::X, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                                  .tooltip(i18n::text(app, "builder.remove"))
                                  .on_click(clicked(std::move(run))));
}

ivra::ElementBox add_button(ElementId id, SharedString label, std::function<void(ivra::Window&, ivra::App&)> run)
{
    return ivra::into_element(
        buttons::button::Button(std::move(id), std::move(label), buttons::ButtonVariant::Ghost).icon(IconKind::Plus).size(buttons::ControlSize::Small).on_click(clicked(std::move(run))));
}

// Drops keys whose column an earlier key has: the reorderable rows are keyed by column.
std::vector<SortKey> unique_columns(std::vector<SortKey> keys, ElementId const& id)
{
    // The set fills as the keys are walked from the front, and a failed insert marks a repeat.
    // Name up, date up, name down becomes name up, date up, with a warning about 1 key. The owner
    // isn't told; it gets the shorter list with the next edit.
    std::unordered_set<SharedString> seen;
    std::size_t before = keys.size();
    std::erase_if(keys, [&](SortKey const& key) { return !seen.insert(key.column).second; });
    if (keys.size() != before)
        LOG_WARN(LOG_TARGET, "sort builder {}: {} keys repeat a column; the first of each is kept", id.debug(), before - keys.size());
    return keys;
}

// Logs the change even when the owner gave no callback. Text typed into a rule doesn't come
// through here: its subscription calls the callback itself, so typing adds no log lines.
void notify_filter(FilterChange const& on_change, std::vector<FilterRule> const& rules, bool match_any, ivra::Window& window, ivra::App& app)
{
    LOG_INFO(LOG_TARGET, "filter builder: {} rules, {}", rules.size(), match_any ? "any" : "all");
    if (on_change)
        (*on_change)(rules, match_any, window, app);
}

}

// The key serves both as the label's translation key and as the option's value in the test select,
// where it is mapped back to a test, so no two tests may share one.
std::string_view test_key(FilterTest test)
{
    switch (test) {
    // Leaves the switch for the return at the end, which also gives a value outside the enum a
    // key. There is no default, so a compiler can warn about a test left out.
    case FilterTest::Contains:
        break;
    case FilterTest::Equals:
        return "builder.test.equals";
    case FilterTest::NotEquals:
        return "builder.test.not_equals";
    case FilterTest::Above:
        return "builder.test.above";
    case FilterTest::Below:
        return "builder.test.below";
    case FilterTest::Empty:
        return "builder.test.empty";
    }
    return "builder.test.contains";
}

Div SortBuilder::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& palette = app.global<theme::Theme>().palette;
    // One constant snapshot is shared by the handlers below. Each copies it before changing
    // anything, so the row numbers they captured stay right for as long as they live. Repeats must
    // be gone by now, since rows and choices rely on a column occurring once.
    auto keys = std::make_shared<std::vector<SortKey> const>(unique_columns(std::move(m_keys), m_id));
    // Handlers take this by value, together with the owner's callback, because they run after
    // render() has returned.
    auto report = [on_change = m_on_change](std::vector<SortKey> const& next, ivra::Window& window, ivra::App& app) {
        LOG_INFO(LOG_TARGET, "sort builder: {} keys", next.size());
        if (on_change)
            (*on_change)(next, window, app);
    };
    // Captures by reference, so it is for use during render() and must not go into a handler.
    auto used = [&](SharedString const& value) { return std::any_of(keys->begin(), keys->end(), [&](SortKey const& k) { return k.column == value; }); };
    // The first field that no key sorts by, which the add button will offer. It stays null when
    // the keys use every field, or there are none, and then no add button is drawn.
    BuilderField const* unused = nullptr;
    for (auto const& field : m_fields)
        if (!used(field.value)) {
            unused = &field;
            break;
        }

    auto list = motion::reorder::Reorder(child(m_id, "keys"))
                    .on_reorder(std::make_shared<std::function<void(std::size_t, std::size_t, ivra::Window&, ivra::App&)> const>(
                        [keys, report](std::size_t from, std::size_t to, ivra::Window& window, ivra::App& app) {
                            // A position outside the snapshot is ignored, so the iterators below
                            // stay inside the list.
                            if (from >= keys->size() || to >= keys->size())
                                return;
                            auto next = *keys;
                            auto moved = next[from];
                            // Erasing comes first, so `to` is the place in the finished list.
                            // Moving a from 0 to 2 in a, b, c leaves b, c and then gives b, c, a;
                            // with `to` at the last place the insert is at the end, which is still
                            // valid.
                            next.erase(next.begin() + std::ptrdiff_t(from));
                            next.insert(next.begin() + std::ptrdiff_t(to), moved);
                            report(next, window, app);
                        }));
    for (std::size_t i = 0; i < keys->size(); ++i) {
        SortKey const& key = (*keys)[i];
        // A row offers its own column and those no key uses, so picking one can't make a repeat.
        // With fields a, b, c and keys a, b, the first row offers a and c.
        auto choices = column_choices(m_fields, key.column, [&](BuilderField const& f) { return f.value == key.column || !used(f.value); });
        auto column = forms::select::Select(indexed(m_id, "sort-column", i), std::move(choices))
                          .selected(key.column)
                          .on_change(std::make_shared<std::function<void(SharedString const&, ivra::Window&, ivra::App&)> const>(
                              [keys, report, i](SharedString const& value, ivra::Window& window, ivra::App& app) {
                                  auto next = *keys;
                                  next[i].column = value;
                                  report(next, window, app);
                              }));
        auto way = buttons::segmented::SegmentedControl(indexed(m_id, "sort-way", i), SharedString::from_static(key.ascending ? "up" : "down"))
                       .segment(SharedString::from_static("up"), i18n::text(app, "builder.up").view(), IconKind::ArrowUp)
                       .segment(SharedString::from_static("down"), i18n::text(app, "builder.down").view(), IconKind::ArrowDown)
                       .on_change(std::make_shared<std::function<void(SharedString const&, ivra::Window&, ivra::App&)> const>(
                           [keys, report, i](SharedString const& way, ivra::Window& window, ivra::App& app) {
                               auto next = *keys;
                               // Any value other than "up" sorts downwards; the strings must match
                               // those of the two segments above.
                               next[i].ascending = way == "up";
                               report(next, window, app);
                           }));
        auto row = row_box(0.5f)
                       .style([](StyleRefinement& s) { s.padding.top = s.padding.bottom = DefiniteLength::rems(0.25f); })
                       .child(ivra::into_element(primitives::icon::Icon(IconKind::GripVertical).size(0).color(palette.fg_subtle)))
                       .child(fixed(10, ivra::into_element(std::move(column))))
                       .child(ivra::into_element(std::move(way)))
                       .child(remove_button(indexed(m_id, "sort-remove", i), app, [keys, report, i](ivra::Window& window, ivra::App& app) {
                           auto next = *keys;
                           next.erase(next.begin() + std::ptrdiff_t(i));
                           report(next, window, app);
                       }));
        // Keyed by column and not by place, so a row can be followed as the same one when the
        // order changes. Two rows with one key would break that.
        list = motion::reorder::Reorder(std::move(list).row(key.column, ivra::ElementBox::make(std::move(row))));
    }

    auto builder = div()
                       .id(m_id)
                       .style([](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.flex_direction = ivra::FlexDirection::Column;
                           s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
                       })
                       .child(std::move(list).render(window, app));
    // The new key goes to the end of the list, ascending. The handler copies the field's value, as
    // `unused` points into this builder's fields and they don't outlive it.
    if (unused)
        builder = Div(std::move(builder).child(add_button(child(m_id, "add"), i18n::text(app, "builder.add_sort"), [keys, report, value = unused->value](ivra::Window& window, ivra::App& app) {
            auto next = *keys;
            next.push_back(SortKey { value, true });
            report(next, window, app);
        })));
    return builder;
}

Div FilterBuilder::render(ivra::Window& window, ivra::App& app) &&
{
    // The state is found by the builder's id: the first render creates it and later ones get the
    // same text fields back. A changed id would start with new, empty fields.
    auto fields = ivra::use_keyed_state<Fields>(window, child(m_id, "fields"), app, Fields { std::make_shared<FilterRecord>(), {} });
    // Subscriptions from earlier frames hold this same record. Writing the current rules into it
    // lets them edit today's list and call today's callback, not those of the frame they were made
    // in. The rules are copied because the steps below still read them.
    auto record = app.read(fields).shared;
    *record = FilterRecord { m_rules, m_match_any, m_on_change };

    // One text field per rule: new fields for new rules, the last ones go when rules do.
    std::size_t have = app.read(fields).inputs.size();
    // With two fields and three rules this makes one field, for rule 2. It starts empty and gets
    // its rule's text in the loop further down.
    for (std::size_t i = have; i < m_rules.size(); ++i) {
        auto input = app.new_entity<forms::text::TextInput>([&](ivra::Context<forms::text::TextInput>& cx) { return forms::text::TextInput(window, cx); });
        // The subscription is stored in the field state, so it holds that state weakly; a strong
        // handle would be a cycle that keeps both alive.
        auto subscription = ivra::subscribe_in_window<forms::text::TextInputEvent>(window, input, app,
            [record, weak = fields.downgrade()](ivra::Entity<forms::text::TextInput> const& emitter, forms::text::TextInputEvent const& event, ivra::Window& window, ivra::App& app) {
                if (event != forms::text::TextInputEvent::Changed)
                    return;
                auto alive = weak.upgrade();
                if (!alive)
                    return;
                auto const& inputs = app.read(*alive).inputs;
                // The field is looked up by identity since its place can change after subscribing:
                // when rule 0 of three is removed, the field once at 2 serves rule 1.
                auto at = std::find_if(inputs.begin(), inputs.end(), [&](auto const& pair) { return pair.first.entity_id() == emitter.entity_id(); });
                if (at == inputs.end())
                    return;
                std::size_t position = std::size_t(at - inputs.begin());
                // A copy again: the record keeps the host's rules until the next render replaces
                // them.
                auto rules = record->rules;
                // There can be more fields than rules in the record, and then the field has no
                // rule to write to.
                if (position >= rules.size())
                    return;
                std::string const& text = app.read(emitter).text();
                // The builder putting the host's own value in is no change to report.
                if (rules[position].value == text)
                    return;
                rules[position].value = SharedString(text);
                if (record->on_change)
                    (*record->on_change)(rules, record->match_any, window, app);
            });
        // The subscription is kept beside its field, so erasing the pair ends both.
        app.update_entity(fields, [&](Fields& state, auto&) { state.inputs.emplace_back(input, std::move(subscription)); });
    }
    // `have` was counted before the loop above, but the two steps exclude each other: having too
    // many fields means none were added. With three fields and one rule, the fields at 1 and 2 go.
    if (have > m_rules.size())
        app.update_entity(fields, [&](Fields& state, auto&) { state.inputs.erase(state.inputs.begin() + std::ptrdiff_t(m_rules.size()), state.inputs.end()); });

    // The field being typed in keeps its text; the others show the host's.
    auto const& inputs = app.read(fields).inputs;
    std::vector<ivra::Entity<forms::text::TextInput>> shown;
    for (std::size_t i = 0; i < m_rules.size() && i < inputs.size(); ++i) {
        auto const& input = inputs[i].first;
        shown.push_back(input);
        auto const& state = app.read(input);
        // A host that rewrites a value while it is typed doesn't disturb the text; its version
        // goes in at the first render that finds the focus elsewhere. Equal text is skipped so
        // that an unchanged field isn't set again at each frame.
        if (window.focused() == state.focus_handle().id() || state.text() == m_rules[i].value.view())
            continue;
        std::string value(m_rules[i].value.view());
        // Should this raise a Changed event, the subscription finds the same value in the record
        // and reports nothing. That depends on the record having been written at the top.
        app.update_entity(input, [&](forms::text::TextInput& field, auto& cx) { field.set_value(value, cx); });
    }

    std::vector<forms::options::Choice> tests;
    for (auto test : TESTS)
        tests.emplace_back(SharedString(std::string(test_key(test))), i18n::text(app, test_key(test)));
    // Built once and shared by the test selects of the rows.
    auto test_choices = std::make_shared<std::vector<forms::options::Choice> const>(std::move(tests));
    // From here on m_rules is moved from and the handlers' snapshot takes its place, so steps that
    // read m_rules belong above this line.
    auto rules = std::make_shared<std::vector<FilterRule> const>(std::move(m_rules));
    FilterChange on_change = m_on_change;
    bool match_any = m_match_any;

    auto builder = div().id(m_id).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
    });
    for (std::size_t i = 0; i < rules->size(); ++i) {
        FilterRule const& rule = (*rules)[i];
        // Unlike a sort key, a rule may name a column that another rule has, so each row offers
        // the full list of fields.
        auto column = forms::select::Select(indexed(m_id, "column", i), column_choices(m_fields, rule.column, [](BuilderField const&) { return true; }))
                          .selected(rule.column)
                          .on_change(std::make_shared<std::function<void(SharedString const&, ivra::Window&, ivra::App&)> const>(
                              [rules, on_change, match_any, i](SharedString const& value, ivra::Window& window, ivra::App& app) {
                                  auto next = *rules;
                                  next[i].column = value;
                                  notify_filter(on_change, next, match_any, window, app);
                              }));
        auto test = forms::select::Select(indexed(m_id, "test", i), test_choices)
                        .selected(SharedString(std::string(test_key(rule.test))))
                        .on_change(std::make_shared<std::function<void(SharedString const&, ivra::Window&, ivra::App&)> const>(
                            [rules, on_change, match_any, i](SharedString const& key, ivra::Window& window, ivra::App& app) {
                                // Turns the picked option back into its test. The options were
                                // built from the same table, so a key that isn't found is a
                                // programming error and ends the program.
                                auto found = std::find_if(std::begin(TESTS), std::end(TESTS), [&](FilterTest t) { return test_key(t) == key.view(); });
                                if (found == std::end(TESTS))
                                    base::fatal("a listed test");
                                auto next = *rules;
                                next[i].test = *found;
                                notify_filter(on_change, next, match_any, window, app);
                            }));
        auto row = row_box(0.5f).child(fixed(10, ivra::into_element(std::move(column)))).child(fixed(7.5f, ivra::into_element(std::move(test))));
        // A test for emptiness compares with nothing, so its row has no text field. The field and
        // the rule's value are both kept, and the text is back when another test is chosen.
        if (rule.test != FilterTest::Empty && i < shown.size())
            row = Div(std::move(row).child(div()
                                               .style([](StyleRefinement& s) {
                                                   s.flex_grow = 1;
                                                   s.flex_shrink = 1;
                                                   s.flex_basis = Length::fraction(0);
                                                   // Lets the text field become narrower than its
                                                   // content, which a flex item otherwise refuses, so a
                                                   // long value doesn't push the remove button out.
                                                   s.min_size.width = Length::pixels(0);
                                               })
                                               .child(ivra::into_element(forms::input::Input(shown[i])))));
        row = Div(std::move(row).child(remove_button(indexed(m_id, "remove", i), app, [rules, fields, match_any, i](ivra::Window& window, ivra::App& app) {
            if (i >= rules->size())
                return;
            auto next = *rules;
            next.erase(next.begin() + std::ptrdiff_t(i));
            // The field state can be shorter than the rules drawn: then it loses nothing.
            app.update_entity(fields, [&](Fields& state, auto&) {
                // Equal counts mean that index i stands for the same row in both lists. Taking out
                // this very field keeps the others, and the focus, with their rules; otherwise the
                // next render would drop the last field and shift the texts along.
                if (i < state.inputs.size() && state.inputs.size() == rules->size())
                    state.inputs.erase(state.inputs.begin() + std::ptrdiff_t(i));
            });
            // The callback is read from the record, so it is the one given at the latest render.
            // The field is gone by now, and the next render finds as many fields as the shortened
            // list has rules.
            notify_filter(app.read(fields).shared->on_change, next, match_any, window, app);
        })));
        builder = Div(std::move(builder).child(std::move(row)));
    }

    auto footer = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.justify_content = ivra::JustifyContent::SpaceBetween;
    });
    // Without fields there is no column to start a rule with, and front() on an empty list is
    // undefined. A new rule takes the first field, an empty value and the test Contains.
    if (!m_fields.empty())
        footer = Div(std::move(footer).child(add_button(child(m_id, "add"), i18n::text(app, "builder.add_rule"), [rules, on_change, match_any, first = m_fields.front().value](ivra::Window& window, ivra::App& app) {
            auto next = *rules;
            next.push_back(FilterRule { first, SharedString(), FilterTest::Contains });
            notify_filter(on_change, next, match_any, window, app);
        })));
    // With fewer than two rules, any and all mean the same, so the choice is hidden; the flag the
    // owner gave still goes along with each report. Switching it reports the rules unchanged with
    // the new flag.
    if (rules->size() >= 2)
        footer = Div(std::move(footer).child(ivra::into_element(
            buttons::segmented::SegmentedControl(child(m_id, "join"), SharedString::from_static(match_any ? "any" : "all"))
                .segment(SharedString::from_static("all"), i18n::text(app, "builder.all").view())
                .segment(SharedString::from_static("any"), i18n::text(app, "builder.any").view())
                .on_change(std::make_shared<std::function<void(SharedString const&, ivra::Window&, ivra::App&)> const>(
                    [rules, on_change](SharedString const& join, ivra::Window& window, ivra::App& app) { notify_filter(on_change, *rules, join == "any", window, app); })))));
    return Div(std::move(builder).child(std::move(footer)));
}

}
