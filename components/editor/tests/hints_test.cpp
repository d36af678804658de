/*
 * Checks completion matching, highlight flattening and signature stepping as plain functions, and
 * the completion menu and signature help by what they draw. For the drawn tests the fixture's root
 * asks a stored builder for its child each frame, and show swaps the builder and draws a frame.
 * Results are then read from the scene by counting quads and glyphs of a theme colour, which tells
 * how much was drawn in it but not where. Log checks empty the captured lines first, then compare
 * those of one target.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/editor/hints.h"
#include "components/editor/layout.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/theme/theme.h"

namespace ulvo_ivra_component::editor {
namespace {

using hints::CompletionItem;
using hints::CompletionMenu;
using hints::Signature;
using hints::SignatureHelp;
using ivra::SharedString;
using layout::HighlightRun;

constexpr char const* HINTS = "ulvo_ivra_component::editor::hints";
constexpr char const* LAYOUT = "ulvo_ivra_component::editor::layout";

CompletionItem item(char const* label, std::optional<char const*> documentation = std::nullopt, std::optional<char const*> detail = std::nullopt)
{
    CompletionItem out { SharedString(label), std::nullopt, std::nullopt, hints::CompletionKind::Function };
    if (documentation)
        out.documentation = SharedString(*documentation);
    if (detail)
        out.detail = SharedString(*detail);
    return out;
}

TEST(CompletionMatches, OrderByScoreThenLabelLengthThenItemOrder)
{
    // SUMSQ and SUMIF tie on score and length, so item order decides between them. ISUM is shorter
    // than both yet comes after them, because score is compared first.
    std::vector<CompletionItem> items { item("SUMSQ"), item("SUMIF"), item("ISUM"), item("SUM"), item("ABS") };
    struct Case {
        char const* query;
        std::vector<std::string> labels;
    };
    // An empty query keeps the whole list in item order. The space in "s m" need not occur in a
    // label: SUM has none and still matches.
    Case const cases[] = {
        { "", { "SUMSQ", "SUMIF", "ISUM", "SUM", "ABS" } },
        // "SUM" and its two longer fellows all score 32 + 20 + 20; ISUM's inner start scores less.
        { "su", { "SUM", "SUMSQ", "SUMIF", "ISUM" } },
        { "sum", { "SUM", "SUMSQ", "SUMIF", "ISUM" } },
        { "s m", { "SUM", "SUMSQ", "SUMIF", "ISUM" } },
        { "q", { "SUMSQ" } },
        { "zz", {} },
    };
    for (auto const& c : cases) {
        std::vector<std::string> labels;
        for (auto const& match : hints::match_completions(items, c.query))
            labels.emplace_back(match.item.label.view());
        EXPECT_EQ(labels, c.labels) << '"' << c.query << '"';
    }
    auto sum = hints::match_completions(items, "sum");
    EXPECT_EQ(sum[0].score, 72);
    // Three neighbouring letters come back as one range with an exclusive end, not as three.
    EXPECT_EQ(sum[0].ranges, (std::vector<std::pair<std::size_t, std::size_t>> { { 0, 3 } }));
}

TEST(HighlightFlattening, SplitsOverlapsIntoSegmentsAndDropsEmptyOrInvertedRuns)
{
    ivra::testing::capture_logs();
    ivra::testing::take_logs();
    ivra::HighlightStyle red, bold, green;
    red.color = ivra::Hsla { 0, 1, 0.5f, 1 };
    bold.font_weight = 700.0f;
    green.color = ivra::Hsla { 0.33f, 1, 0.5f, 1 };
    // The overlap should keep red's colour and take only the weight from bold, which sets no
    // colour.
    ivra::HighlightStyle red_bold = red;
    red_bold.font_weight = 700.0f;

    std::vector<HighlightRun> runs { { { 0, 6 }, red }, { { 3, 9 }, bold } };
    EXPECT_EQ(layout::flatten_highlights(runs), (std::vector<HighlightRun> { { { 0, 3 }, red }, { { 3, 6 }, red_bold }, { { 6, 9 }, bold } }));
    EXPECT_TRUE(ulvo_ivra_component::testing::ComponentFixture::logs(LAYOUT).empty());

    // A gap between runs stays without a run; a later colour lies over an earlier one.
    runs = { { { 0, 2 }, red }, { { 4, 6 }, red }, { { 4, 5 }, green } };
    EXPECT_EQ(layout::flatten_highlights(runs), (std::vector<HighlightRun> { { { 0, 2 }, red }, { { 4, 5 }, green }, { { 5, 6 }, red } }));

    // 5..2 is inverted and 3..3 is empty, so neither may add an edge; one at 2 or 3 would split
    // 0..4.
    runs = { { { 5, 2 }, bold }, { { 3, 3 }, bold }, { { 0, 4 }, red } };
    EXPECT_EQ(layout::flatten_highlights(runs), (std::vector<HighlightRun> { { { 0, 4 }, red } }));
    EXPECT_EQ(ulvo_ivra_component::testing::ComponentFixture::logs(LAYOUT), std::vector<std::string> { "DEBUG highlights: dropped 2 empty or inverted of 3" });
}

TEST(SignatureHelp, WrapsBetweenSignatures)
{
    struct Case {
        std::size_t active, count, previous, next;
    };
    // For 0 of 3 the previous is (0 + 3 - 1) % 3 = 2; adding count first keeps the unsigned sum
    // from going below zero. A single signature leads to itself. Count must not be 0, as the
    // remainder would be undefined.
    for (auto [active, count, previous, next] : std::initializer_list<Case> { { 0, 3, 2, 1 }, { 2, 3, 1, 0 }, { 1, 3, 0, 2 }, { 0, 1, 0, 0 } }) {
        EXPECT_EQ(SignatureHelp::previous_of(active, count), previous) << active << " of " << count;
        EXPECT_EQ(SignatureHelp::next_of(active, count), next) << active << " of " << count;
    }
}

// Made before the window, whose first frame reads it.
struct HintState {
    std::function<ivra::ElementBox(ivra::Window&, ivra::App&)> hint;
};

// The order of the bases matters: they are built left to right, so swapping them would let the
// first frame read hint before it exists.
struct HintsFixture : HintState, ulvo_ivra_component::testing::ComponentFixture {
    HintsFixture()
        : ComponentFixture([this](ivra::Window& window, ivra::App& app) {
            auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
            // No builder is set until show is called, and calling an empty std::function throws.
            if (hint)
                root = std::move(root).child(hint(window, app));
            return root;
        },
            { ivra::px(1000), ivra::px(400) })
    {
    }
    void show(std::function<ivra::ElementBox(ivra::Window&, ivra::App&)> build)
    {
        // The builder stays in place for later frames, so what it captures by reference must live
        // until the next show or the last frame.
        hint = std::move(build);
        redraw();
        frame();
    }
    std::size_t quads_in(ivra::Hsla colour)
    {
        return std::ranges::count_if(scene().quads(), [&](auto const& quad) { return quad.background.solid == colour; });
    }
    std::size_t glyphs_in(ivra::Hsla colour)
    {
        return std::ranges::count_if(scene().monochrome_sprites(), [&](auto const& sprite) { return sprite.color == colour; });
    }
};

TEST(CompletionMenu, DrawsTheSelectedMatchClampedAndItsDocumentationOnlyWhenItHasSome)
{
    HintsFixture fx;
    auto overlay = fx.theme().palette.overlay;
    auto active = fx.theme().palette.active;
    struct Case {
        char const* query;
        std::size_t selected;
        std::size_t panels;
    };
    std::vector<CompletionItem> items { item("SUM", "Adds its arguments.", "SUM(number 1; ...)"), item("SUMSQ", std::nullopt, "SUMSQ(number 1; ...)") };
    // Overlay quads number one for the list and one more for documentation. "s" ranks SUM first by
    // its shorter label, and SUM has documentation, so 2 are drawn; "zz" still draws one panel,
    // for the message.
    Case const cases[] = {
        { "s", 0, 2 },
        // Past the end: the last match is drawn selected, and it has no documentation.
        { "s", 9, 1 },
        { "sq", 0, 1 },
        { "zz", 0, 1 },
    };
    for (auto const& c : cases) {
        fx.show([&](ivra::Window& window, ivra::App& app) { return CompletionMenu(ivra::ElementId::name(SharedString("completion")), items, SharedString(c.query), c.selected).render(window, app); });
        EXPECT_EQ(fx.quads_in(overlay), c.panels) << c.query << " " << c.selected;
        // One row is drawn as active whenever something matches, even when 9 is asked for.
        EXPECT_EQ(fx.quads_in(active), std::string(c.query) == "zz" ? 0u : 1u) << c.query << " " << c.selected;
    }
    fx.show([&](ivra::Window& window, ivra::App& app) { return CompletionMenu(ivra::ElementId::name(SharedString("completion")), items, SharedString("zz"), 0).render(window, app); });
    EXPECT_GT(fx.glyphs_in(fx.theme().palette.fg_subtle), 0u) << "No suggestions";
}

TEST(SignatureHelp, BoldensTheActiveParameterOverItsSyntaxColours)
{
    HintsFixture fx;
    fx.frame();
    // The ranges are bytes with an exclusive end: 4..12 is "number 1" and 14..22 is "number 2".
    Signature sum { { { 4, 12 }, { 14, 22 } }, SharedString("SUM(number 1; number 2)"), SharedString("Adds") };
    Signature broken { { { 12, 4 } }, SharedString("SUM(number 1)"), std::nullopt };
    struct Case {
        Signature const* signature;
        std::size_t parameter;
        std::optional<std::pair<std::size_t, std::size_t>> bold;
        std::vector<std::string> logs;
    };
    // Index 2 is past the two parameters and gives no bold and no log line, while an inverted
    // range gives no bold and one line.
    Case const cases[] = {
        { &sum, 0, std::pair<std::size_t, std::size_t> { 4, 12 }, {} },
        { &sum, 1, std::pair<std::size_t, std::size_t> { 14, 22 }, {} },
        { &sum, 2, std::nullopt, {} },
        { &broken, 0, std::nullopt, { "DEBUG signature parameter: dropped 1 empty or inverted ranges of 1" } },
    };
    for (auto const& c : cases) {
        ivra::testing::take_logs();
        auto runs = fx.update([&](ivra::App& app) { return hints::signature_runs(*c.signature, c.parameter, app); });
        std::optional<std::pair<std::size_t, std::size_t>> bold;
        std::size_t covered = 0;
        for (auto const& [range, style] : runs) {
            EXPECT_GE(range.start, covered) << "runs follow each other without overlap";
            covered = range.end;
            if (style.font_weight != 700.0f)
                continue;
            EXPECT_EQ(style.color, fx.theme().palette.fg);
            // Syntax colours may cut the parameter into several bold runs, so the first start and
            // the last end are joined: 4..11 and 11..12 would become 4..12.
            bold = bold ? std::pair { bold->first, range.end } : std::pair { range.start, range.end };
        }
        EXPECT_EQ(bold, c.bold) << c.parameter;
        EXPECT_EQ(HintsFixture::logs(LAYOUT), c.logs) << c.parameter;
    }
}

TEST(SignatureHelp, DrawsAZeroParameterSignatureAndNothingWithoutSignatures)
{
    HintsFixture fx;
    Signature pi { {}, SharedString("PI()"), std::nullopt };
    // Index 3 is past the one signature and still draws a panel. Without signatures the same index
    // draws none and logs one line.
    for (bool with : { true, false }) {
        ivra::testing::take_logs();
        fx.show([&](ivra::Window& window, ivra::App& app) {
            std::vector<Signature> signatures;
            if (with)
                signatures.push_back(pi);
            // An active signature past the end, as the engine's data can ask for.
            return SignatureHelp(ivra::ElementId::name(SharedString("signature")), std::move(signatures), 3, 0).render(window, app);
        });
        EXPECT_EQ(fx.quads_in(fx.theme().palette.overlay), with ? 1u : 0u);
        EXPECT_EQ(fx.glyphs_in(fx.theme().palette.syntax.function) > 0, with) << "PI";
        if (!with) {
            EXPECT_EQ(HintsFixture::logs(HINTS), std::vector<std::string> { "DEBUG signature help Name(\"signature\"): no signatures" });
        }
    }
}

}
}
