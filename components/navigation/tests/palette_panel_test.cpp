/*
 * Opens the command palette in a test window, sends it keys and pointer events, and checks what
 * the host hears and what is painted. The fixture acts as the host: it adds the palette to each
 * draw while `open` is true, and the close callback clears that flag before the pick callback
 * runs. A test calls show() first, since that stores the opener's focus id and opens the palette.
 * The highlighted row is read from the scene by its colour, and the last two tests cover the
 * colouring of matched letters.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/navigation/palette/kinds.h"
#include "components/overlays/tests/overlay_fixture.h"
#include "components/theme/theme.h"
#include "components/typography/highlighted_label.h"

namespace ulvo_ivra_component::navigation::palette {
namespace {

using ivra::SharedString;

constexpr char const* TARGET = "ulvo_ivra_component::navigation::palette";

PaletteEntry entry(std::string id, std::string label)
{
    return PaletteEntry { SharedString(id), SharedString(label), std::nullopt, std::nullopt };
}

// A host that builds the palette while it is open, as the app's root does, and writes down what
// its callbacks see: the close, then the pick with whether focus was back on the opener by then.
struct PaletteFixture : overlays::testing::OverlayFixture {
    // The host's flag, not the palette's: the palette goes away because the close callback clears
    // this and the next draw leaves it out.
    bool open = false;
    // Lets a test take the last row away while the palette is open and the query stays the same.
    bool with_view = true;
    std::vector<SharedString> recent;
    std::vector<std::string> events;

    PaletteFixture()
    {
        overlays = [this](ivra::elements::div::Div& root, ivra::Window& window, ivra::App& app) {
            if (!open)
                return;
            // With these twenty there are 24 rows: 0 to 2 in File, 3 to 22 in Sheet and 23 in
            // View. The key counts in the tests rest on this.
            std::vector<PaletteEntry> sheet;
            for (int i = 0; i < 20; ++i)
                sheet.push_back(entry("sheet." + std::to_string(i), "Sheet command " + std::to_string(i)));
            auto palette = CommandPalette(ivra::ElementId::name(SharedString::from_static("command-palette")), close_callback([this](ivra::Window& window, ivra::App&) {
                events.push_back(std::string("close, focus ") + (window.focused() == opener_focus() ? "back" : "elsewhere"));
                open = false;
                // Asks for a new frame, in which the hook above returns early and adds no palette.
                window.refresh();
            }))
                               .group(SharedString("File"), { entry("file.save_as", "Save As"), entry("file.paste", "Paste Values"), entry("file.open", "Open") })
                               .group(SharedString("Sheet"), std::move(sheet));
            if (with_view)
                palette = std::move(palette).group(SharedString("View"), { entry("view.zoom", "Zoom In") });
            palette = std::move(palette).recent(recent).on_pick(pick_callback([this](SharedString const& id, ivra::Window& window, ivra::App&) {
                events.push_back("pick " + std::string(id.view()) + ", focus " + (window.focused() == opener_focus() ? "back" : "elsewhere"));
            }));
            root = ivra::elements::div::Div(std::move(root).child(std::move(palette).render(window, app)));
        };
        // The opener holds the focus before the palette opens, so there is a place for it to
        // return to.
        focus(handle_of(*opener));
    }
    std::optional<ivra::FocusId> opener_focus() { return opener_id; }
    // Empty until show() runs; both callbacks compare the window's focus with it.
    std::optional<ivra::FocusId> opener_id;

    void show()
    {
        opener_id = handle_of(*opener).id();
        // Motion is reduced before the palette opens, so one frame and a 1 ms tick are enough for
        // the tests to read final positions.
        reduce_motion();
        open = true;
        redraw();
        frame();
        tick(std::chrono::milliseconds(1));
    }
    // Sends one key press per byte, so the text has to be ASCII; the space bar goes by its key
    // name.
    void type(std::string const& keys)
    {
        for (char c : keys)
            press(c == ' ' ? std::string("space") : std::string(1, c));
    }
    // The highlighted row's quad and the list's mask, when it is drawn inside that mask.
    std::optional<ivra::Bounds<float>> highlight(ivra::Bounds<float>* mask = nullptr)
    {
        for (auto const& quad : scene().quads()) {
            if (quad.background.solid != theme().palette.hover)
                continue;
            float top = quad.bounds.origin.y, bottom = top + quad.bounds.size.height;
            float mask_top = quad.content_mask.origin.y, mask_bottom = mask_top + quad.content_mask.size.height;
            // Written for each quad in the highlight colour, also one that then proves to be
            // scrolled out of sight; with no such quad the caller's value stays as it was.
            if (mask)
                *mask = { { quad.content_mask.origin.x, mask_top }, { quad.content_mask.size.width, quad.content_mask.size.height } };
            // A row partly cut by the list's edge still counts; one that merely touches the edge
            // does not.
            if (bottom > mask_top && top < mask_bottom)
                return ivra::Bounds<float> { { quad.bounds.origin.x, top }, { quad.bounds.size.width, quad.bounds.size.height } };
        }
        return std::nullopt;
    }
};

TEST(CommandPalette, PicksTheHighlightedRowAfterClosingAndHandingFocusBack)
{
    PaletteFixture fx;
    fx.show();
    EXPECT_NE(fx.focused(), fx.opener_id) << "the palette takes the keyboard";
    // "Save As" scores above "Paste Values" for this query and puts its section first, so one Down
    // lands on file.paste.
    fx.type("sa");
    fx.press("down");
    EXPECT_EQ(fx.text(*fx.opener), "") << "typing went to the query";
    // Drops what was logged while opening and typing, so the check below sees the pick alone.
    ivra::testing::take_logs();
    fx.press("enter");
    EXPECT_EQ(fx.events, (std::vector<std::string> { "close, focus back", "pick file.paste, focus back" }));
    EXPECT_EQ(fx.logs(TARGET), std::vector<std::string> { "INFO palette Name(\"command-palette\"): picked file.paste" });
    EXPECT_FALSE(fx.open);
    EXPECT_EQ(fx.focused(), fx.opener_id);

    PaletteFixture gx;
    gx.show();
    gx.press("escape");
    EXPECT_EQ(gx.events, std::vector<std::string> { "close, focus back" }) << "Escape closes without a pick";
    EXPECT_EQ(gx.focused(), gx.opener_id);
    EXPECT_EQ(gx.overlay_records(), 0u);
}

TEST(CommandPalette, EveryQueryEditPutsTheHighlightBackOnTheFirstRow)
{
    struct Case {
        char const* typed;
        int downs;
        char const* then;
        char const* picked;
    };
    // In the first case three Downs reach sheet.0, and typing "s" brings the highlight back to the
    // first match. The third types nothing after its Down, so there the highlight must stay on the
    // second row.
    Case const cases[] = {
        { "", 3, "s", "pick file.save_as, focus back" },
        // A space changes the text though not the matches.
        { "s", 2, " ", "pick file.save_as, focus back" },
        { "sa", 1, "", "pick file.paste, focus back" },
        // Down past the last row of the matches comes round to the first.
        { "zoomin", 1, "", "pick view.zoom, focus back" },
    };
    for (auto const& c : cases) {
        PaletteFixture fx;
        fx.show();
        fx.type(c.typed);
        for (int i = 0; i < c.downs; ++i)
            fx.press("down");
        fx.type(c.then);
        fx.press("enter");
        // Has to stop the test on failure, since the next line reads the second event; the first
        // is the close.
        ASSERT_EQ(fx.events.size(), 2u) << c.typed << c.then;
        EXPECT_EQ(fx.events[1], c.picked) << '"' << c.typed << "\" then \"" << c.then << '"';
    }
}

TEST(CommandPalette, UpAndDownWrapAndBringTheFirstSectionTitleBackIntoView)
{
    // The last row opens the titled "View" section; wrapping up to it scrolls down to the row.
    PaletteFixture fx;
    fx.show();
    // The list's visible area, taken once with the first highlight and used for the later
    // comparisons.
    ivra::Bounds<float> mask;
    auto first = fx.highlight(&mask);
    ASSERT_TRUE(first);
    fx.press("up");
    auto last = fx.highlight();
    ASSERT_TRUE(last) << "the last row is scrolled into view";
    EXPECT_LE(last->origin.y + last->size.height, mask.origin.y + mask.size.height);
    EXPECT_GT(last->origin.y, first->origin.y + 5 * 32) << "it sits at the list's bottom";
    fx.press("down");
    auto again = fx.highlight();
    ASSERT_TRUE(again);
    // Scrolled just far enough for the row alone, the row would start at the mask's top and the
    // difference would be near 0.
    EXPECT_GT(again->origin.y - mask.origin.y, 20) << "the list is back at its top with the \"File\" title above the row";
    fx.press("enter");
    EXPECT_EQ(fx.events.back(), "pick file.save_as, focus back");

    // Up onto the first row of the titled "Sheet" section shows its title too: scrolled to its
    // first row alone, the row would sit at the list's top.
    PaletteFixture gx;
    gx.show();
    // Twenty-four Downs over 24 rows come full circle to row 0. Of the 21 Ups, the first wraps to
    // row 23 and the last lands on row 3, which is sheet.0.
    for (int i = 0; i < 24; ++i)
        gx.press("down");
    for (int i = 0; i < 21; ++i)
        gx.press("up");
    auto sheet = gx.highlight();
    ASSERT_TRUE(sheet);
    // The mask was measured in the first fixture; it serves here because both windows are laid out
    // alike.
    EXPECT_GT(sheet->origin.y - mask.origin.y, 20) << "the section title stands above the row";
    gx.press("enter");
    EXPECT_EQ(gx.events.back(), "pick sheet.0, focus back");
}

TEST(CommandPalette, ThePointerHighlightsARowWithoutScrollingAndAPressPicksIt)
{
    PaletteFixture fx;
    fx.show();
    // Wrapping to the last row scrolls the list to its end, which leaves a row cut at the top
    // edge.
    fx.press("up");
    ivra::Bounds<float> mask;
    auto last = fx.highlight(&mask);
    ASSERT_TRUE(last);
    // The row cut by the list's top edge: bringing it into view would move the list.
    float x = last->origin.x + 40;
    // Two pixels below the list's top edge, inside the row that begins above it.
    float y = mask.origin.y + 2;
    fx.move(x, y);
    auto hovered = fx.highlight();
    ASSERT_TRUE(hovered);
    EXPECT_LE(hovered->origin.y, y);
    EXPECT_GE(hovered->origin.y + hovered->size.height, y);
    EXPECT_LT(hovered->origin.y, mask.origin.y) << "the row stays cut: nothing scrolled";
    fx.move(x, y + 1);
    EXPECT_EQ(fx.highlight(), hovered);
    // The press alone picks: no release is sent before the events are checked.
    fx.down(x, y + 1);
    ASSERT_EQ(fx.events.size(), 2u);
    // Only the prefix is compared, because which sheet row is cut depends on the list's height.
    EXPECT_EQ(fx.events[1].rfind("pick sheet.", 0), 0u) << fx.events[1];
}

TEST(CommandPalette, RowsThatShrinkUnderTheSameQueryKeepTheHighlightClampedAndNoRowsDoNothing)
{
    PaletteFixture fx;
    fx.show();
    // Wraps the highlight to row 23, the View entry that the next step removes.
    fx.press("up");
    fx.with_view = false;
    // The query is unchanged, so the highlight is not put back to the first row. Rows 0 to 22
    // remain, and 23 is clamped to 22, which is sheet.19.
    fx.redraw();
    fx.frame();
    fx.press("enter");
    EXPECT_EQ(fx.events.back(), "pick sheet.19, focus back") << "the stored highlight lies past the rows: the last one is picked";

    PaletteFixture gx;
    gx.show();
    gx.type("qqq");
    gx.press("down");
    gx.press("up");
    // With no matches Enter must neither pick nor close, so the palette stays open for another
    // query.
    gx.press("enter");
    EXPECT_TRUE(gx.events.empty());
    EXPECT_TRUE(gx.open);
    EXPECT_FALSE(gx.highlight()) << "no row is drawn";
    EXPECT_TRUE(gx.glyphs_in(gx.theme().palette.fg_subtle)) << "the empty text";
}

TEST(HighlightedLabel, DrawsItsRangesInTheAccentColourAtWeight600)
{
    PaletteFixture fx;
    // Two ranges inside the 12-byte label cut it into five runs of 2, 1, 4, 1 and 4 bytes, with
    // the emphasised ones at indexes 1 and 3.
    std::vector<std::pair<std::size_t, std::size_t>> ranges { { 2, 3 }, { 7, 8 } };
    auto runs = fx.with_window([&](ivra::Window& window, ivra::App& app) { return *typography::highlighted_label(SharedString("Paste Values"), ranges, window, app).take_runs(window); });
    ASSERT_EQ(runs.size(), 5u);
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        lengths.push_back(runs[i].len);
        bool emphasised = i == 1 || i == 3;
        // Comparing with the flag tests both directions: a plain run in the accent colour fails as
        // well.
        EXPECT_EQ(runs[i].color == fx.theme().palette.accent, emphasised) << i;
        EXPECT_EQ(runs[i].font.weight == 600.0f, emphasised) << i;
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t> { 2, 1, 4, 1, 4 }));
}

TEST(CommandPalette, DrawsTheMatchedLettersInTheAccentColour)
{
    PaletteFixture fx;
    fx.show();
    // Counts accent glyphs in the whole scene, so the number before typing is subtracted. The
    // final check is a lower bound because the "Sheet command" labels also contain an s followed
    // by an a.
    auto accent = [&] { return std::ranges::count_if(fx.scene().monochrome_sprites(), [&](auto const& sprite) { return sprite.color == fx.theme().palette.accent; }); };
    auto before = accent();
    fx.type("sa");
    // "Save As" and "Paste Values" show two matched letters each.
    EXPECT_GE(accent() - before, 4);
}

}
}
