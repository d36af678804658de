/*
 * Draws a document's notice strips in a headless window, reads them back from the accessibility
 * tree, and checks the wording of engine errors. A test hands facts to the fixture, whose draw
 * callback renders them on the redraw; the nodes read afterwards are filtered by role and sorted
 * from top to bottom. The reopen callback only counts its calls, so a click can be checked without
 * an engine. The expected texts are catalog strings, so a catalog is built before any text is
 * compared.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "framework/app/tests/app_fixture.h"
#include "table/banners.h"
#include "table/i18n/tables.h"
#include "table/notices.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::banners {
namespace {

using ivra::App;
using ivra::Window;
using ivra::platform::accessibility::Node;

constexpr std::array<std::string_view, 2> FORMATS { "xlsx", "ods" };

// Listed as a base ahead of ComponentFixture, so both members exist before that base receives the
// draw callback that reads them.
struct Shown {
    std::optional<Facts> facts;
    int reopened = 0;
};

// The strips of the facts the test sets, at the window's top, read back from the window's
// accessibility tree.
struct BannerFixture : Shown, ulvo_ivra_component::testing::ComponentFixture {
    BannerFixture()
        : ComponentFixture(
            [this](Window& window, App& app) {
                auto column = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).flex().style([](ivra::StyleRefinement& s) {
                    s.flex_direction = ivra::FlexDirection::Column;
                });
                // Until the first show() there are no facts, and a frame drawn then holds just the
                // empty column.
                if (!facts)
                    return column;
                auto reopen = std::make_shared<std::function<void(Window&, App&)> const>([this](Window&, App&) { ++reopened; });
                for (auto& banner : render(*facts, reopen, window, app))
                    column = std::move(column).child(std::move(banner));
                return column;
            },
            { ivra::px(900), ivra::px(300) })
    {
        // Runs in the constructor's body, as it needs the app that the base has made by then.
        update([](App& app) { ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() }); });
    }
    void show(Facts shown)
    {
        facts = std::move(shown);
        redraw();
    }
    // Accessibility is activated before the redraw, so that the frame drawn here is published as
    // an update; the last update is the one read.
    std::vector<Node> nodes()
    {
        platform_window().simulate_a11y_activation();
        redraw();
        std::vector<Node> found;
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::Alert || node.role == ivra::a11y::Role::Status || node.role == ivra::a11y::Role::Button)
                found.push_back(node);
        // Index 1 of the bounds is the top edge. A node without bounds counts as top 0 and sorts
        // first; nodes with equal tops have no fixed order.
        std::ranges::sort(found, [](Node const& a, Node const& b) { return a.bounds.value_or(std::array<double, 4> {})[1] < b.bounds.value_or(std::array<double, 4> {})[1]; });
        return found;
    }
    // The strips' texts from top to bottom, a button's label after its strip's.
    std::vector<std::string> labels()
    {
        std::vector<std::string> texts;
        // The prefix keeps a button from passing for a strip's text, and a node without a label
        // shows up as "?" instead of being dropped.
        for (auto const& node : nodes())
            texts.push_back((node.role == ivra::a11y::Role::Button ? "button " : "") + node.label.value_or("?"));
        return texts;
    }
};

TEST(Banners, TheStoppedEngineOrTheDocumentsRiskComesFirstThenItsLinks)
{
    auto point = std::chrono::system_clock::now();
    auto at = point_time(point);
    // The same function supplies the time in the expected text below, so an empty or cut result
    // would match itself there; the length check catches that.
    ASSERT_EQ(at.size(), 16u) << at;
    struct Case {
        std::string name;
        Facts facts;
        std::vector<std::string> shown;
    };
    // Whole lists are compared, so an extra strip fails as well as a missing one. A stopped engine
    // takes the risk strip's place but leaves the links strip, and a restart under way drops the
    // button.
    std::vector<Case> const cases {
        { "plain", { std::nullopt, Mode::Plain, "a.ods", FORMATS, {} }, {} },
        { "risk and links",
            { std::nullopt, Mode::Risk, "m.xlsm", FORMATS, { "file:///x.ods", "y.xlsx" } },
            { "m.xlsm holds macros, which stay off. Save as xlsx/ods to keep a copy without them.", "Values from other files may be out of date: file:///x.ods, y.xlsx" } },
        { "signed", { std::nullopt, Mode::Signed, "s.ods", FORMATS, {} }, { "s.ods is signed; its macros stay off." } },
        { "repaired", { std::nullopt, Mode::Repaired, "r.ods", FORMATS, {} }, { "r.ods was damaged; this is a repaired copy." } },
        { "stopped hides the risk",
            { Stopped { "the worker ended", false, std::nullopt }, Mode::Risk, "m.xlsm", FORMATS, { "x.ods" } },
            { "The document engine stopped (the worker ended). Last recovery point: none yet.", "button Reopen documents",
                "Values from other files may be out of date: x.ods" } },
        { "restarting has no button",
            { Stopped { "signal 9", true, point }, Mode::Plain, "a.ods", FORMATS, {} },
            { "The document engine stopped (signal 9). Last recovery point: " + at + "." } },
    };
    // One window serves all the rows, so each show() must also clear away the strips of the row
    // before.
    BannerFixture fx;
    for (auto const& c : cases) {
        fx.show(c.facts);
        EXPECT_EQ(fx.labels(), c.shown) << c.name;
    }
}

TEST(Banners, TheStoppedStripsButtonAsksForTheRestart)
{
    BannerFixture fx;
    fx.show({ Stopped { "gone", false, std::nullopt }, Mode::Plain, "a.ods", FORMATS, {} });
    // Kept in a variable because the iterator found next points into it.
    auto nodes = fx.nodes();
    auto button = std::ranges::find_if(nodes, [](Node const& node) { return node.role == ivra::a11y::Role::Button; });
    ASSERT_NE(button, nodes.end());
    // The click goes to the middle: edges at 10 and 90 give 50. A button without bounds makes
    // value() throw, which fails the test.
    auto [left, top, right, bottom] = button->bounds.value();
    fx.click(float(left + right) / 2, float(top + bottom) / 2);
    EXPECT_EQ(fx.reopened, 1);
}

TEST(EngineErrorText, SaysTheEngineRefusedAndNeverShowsAnEmptyNotice)
{
    ivra::testing::AppFixture fixture;
    struct Case {
        std::string language;
        std::string error;
        std::string shown;
    };
    // An error of nothing but white space counts as empty: a space and a line break give the same
    // sentence as no text.
    for (auto const& c : std::vector<Case> {
             { "en-US", "x", "The engine refused: x" },
             { "en-US", "", "The engine gave no reason." },
             { "en-US", " \n", "The engine gave no reason." },
             { "zh-CN", "x", "引擎拒绝了此操作：x" },
             { "zh-CN", "", "引擎没有给出原因。" },
         }) {
        auto text = fixture.update([&](App& app) {
            // Built again for each row, since the rows share one app but not one language.
            ulvo_ui::i18n::build_catalog(c.language, app, { i18n::en_us(), i18n::zh_cn() });
            return ulvo_table::notices::engine_error_text(c.error, app).to_string();
        });
        EXPECT_EQ(text, c.shown) << c.language << " " << c.error;
    }
}

}
}
