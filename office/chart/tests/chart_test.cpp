/*
 * Tests the chart dialog's fields in a real window of the app fixture, and the trimming beneath
 * them on its own. `ChartWindow` builds the catalog and opens the window; its `fields` and `type`
 * then wrap the nested updates that making and filling inputs needs. The tests compare what the
 * inputs show, and what `read_fields` returns, with whole records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/i18n/builtin.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "office/chart/chart.h"
#include "office/chart/white_space.h"
#include "ui/i18n/catalog.h"

namespace ulvo_office::chart {
namespace {

using ulvo_ivra_component::forms::text::TextInput;

// The keys `text_fields` asks for; the first test expects these exact texts as placeholders.
ulvo_ivra_component::i18n::builtin::Row const EN[] = {
    { "office.chart.heading", "Title" },
    { "office.chart.x", "X axis title" },
    { "office.chart.y", "Y axis title" },
};

struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

struct ChartWindow {
    ivra::testing::AppFixture app;
    ivra::WindowId window {};

    ChartWindow()
    {
        app.update([&](ivra::App& a) {
            ulvo_ui::i18n::build_catalog("en-US", a, { EN, EN });
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            ASSERT_TRUE(opened);
            window = opened->id();
        });
    }

    TextFields fields(ChartSettings const& settings)
    {
        // The fields can only be made inside the nested updates, so an optional carries them out.
        std::optional<TextFields> made;
        app.update([&](ivra::App& a) { a.update_window(window, [&](ivra::Window& w, ivra::App& in) { made = text_fields(settings, w, in); }); });
        return std::move(*made);
    }

    // Replaces the whole text, so one set of fields can serve case after case.
    void type(ivra::Entity<TextInput> const& input, std::string const& text)
    {
        app.update([&](ivra::App& a) { a.update_entity(input, [&](TextInput& field, ivra::Context<TextInput>& cx) { field.set_value(text, cx); }); });
    }
};

TEST(ChartFields, ANewChartIsAColumnChartWithALegendWhoseFieldsShowTheirPlaceholdersInOrder)
{
    EXPECT_EQ(default_settings(), (ChartSettings { "column", "", "", "", true }));
    ChartWindow chart;
    std::vector<ivra::EntityId> announced;
    ivra::Subscription watching;
    // The observer has to be in place before the fields are made, or their creation would go
    // unrecorded.
    chart.app.update([&](ivra::App& a) {
        watching = a.observe_new_entities(ivra::type_id<TextInput>(), [&](ivra::AnyEntity const& entity, std::optional<ivra::WindowId> window, ivra::App&) {
            EXPECT_EQ(window, chart.window);
            announced.push_back(entity.entity_id());
        });
    });
    auto fields = chart.fields(default_settings());
    EXPECT_EQ(announced, (std::vector<ivra::EntityId> { fields.heading.entity_id(), fields.x_title.entity_id(), fields.y_title.entity_id() }));
    chart.app.update([&](ivra::App& a) {
        EXPECT_EQ(a.read(fields.heading).placeholder_text().to_string(), "Title");
        EXPECT_EQ(a.read(fields.x_title).placeholder_text().to_string(), "X axis title");
        EXPECT_EQ(a.read(fields.y_title).placeholder_text().to_string(), "Y axis title");
        for (auto const* input : { &fields.heading, &fields.x_title, &fields.y_title }) {
            EXPECT_EQ(a.read(*input).text(), "");
            EXPECT_TRUE(a.read(*input).model().selection().empty());
        }
    });
}

TEST(ChartFields, ReadBackTrimmedOfUnicodeWhiteSpaceWhileKindAndLegendStay)
{
    ChartWindow chart;
    // The kind and the legend both differ from the defaults, so a read that started from a new
    // record instead of `current` would fail.
    ChartSettings shown { "pie", "Sales", "Month", "Euro", false };
    auto fields = chart.fields(shown);
    chart.app.update([&](ivra::App& a) {
        EXPECT_EQ(a.read(fields.heading).text(), "Sales");
        // The caret stands after the five bytes of "Sales", where `field` leaves it.
        EXPECT_EQ(a.read(fields.heading).model().selection().start, 5u);
        EXPECT_EQ(a.read(fields.y_title).text(), "Euro");
    });
    struct Case {
        std::string heading, x, y;
        ChartSettings read;
    };
    // White space inside a title stays, as in the second case: the ideographic space between "Q1"
    // and "sales" survives while the outer spaces go.
    for (auto const& c : std::vector<Case> {
             { "   ", "\t\n", "\u3000\u00a0\u2028", { "pie", "", "", "", false } },
             { "  Q1 \u3000 sales ", "\u2003Month", "Euro\u0085", { "pie", "Q1 \u3000 sales", "Month", "Euro", false } },
             // A zero-width space is no white space.
             { "\u200bx\u200b", "", "", { "pie", "\u200bx\u200b", "", "", false } },
         }) {
        chart.type(fields.heading, c.heading);
        chart.type(fields.x_title, c.x);
        chart.type(fields.y_title, c.y);
        // `shown` still holds the old titles, so the empty results of the first case prove that a
        // cleared field overrides them.
        chart.app.update([&](ivra::App& a) { EXPECT_EQ(read_fields(fields, shown, a), c.read) << c.heading; });
    }
}

TEST(TrimWhiteSpace, StopsAtTheFirstCharacterThatIsNotWhiteSpaceOrNotUtf8)
{
    struct Case {
        std::string_view text, trimmed;
    };
    // The last three cases hold broken UTF-8. The bytes e3 80 begin the three-byte form of U+3000
    // but lack its end, so they stay; ff stays while the spaces on both sides go; and a lone c2
    // ends the trimming from the right, though the U+3000 before it is still taken from the left.
    for (auto const& c : std::initializer_list<Case> {
             { "", "" },
             { " \t\r\n\v\f", "" },
             { "\u1680a b\u205f", "a b" },
             { "\xe3\x80", "\xe3\x80" },
             { " \xff ", "\xff" },
             { "\u3000\xc2", "\xc2" },
         })
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}
}
