/*
 * Builds the element trees of two gallery pages from a `PalettePage` that the host keeps, and
 * reports what the user does as lines of text. `palette_page` is the way in: it makes the focus
 * scope, then hands over to `palette_hints` or draws a field and, while `open` is set, the command
 * palette. The host opens the palette by setting `open` and refreshing; the palette's close
 * callback clears it. The trees are built anew for each draw, while the text inputs are entities
 * made once and kept in the page. Callbacks hold the page by reference, so it must outlive the
 * window.
 */
#pragma once

// The gallery's palette and hints pages. The palette page: a field "Field" holding focus in a root
// scope; the command "palette" opens the command palette over it, with a File and a View group and
// one recent command. It reports: palette open | picked <id> | closed, focus <field|other>. The
// hints page: the completion menu for "su" with its documentation panel, the signature help with
// its second parameter active, and the find bar folded above and unfolded below, its option
// toggles reachable by Tab from its field; it reports: find <options> | find <request>.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "components/editor/find.h"
#include "components/editor/hints.h"
#include "components/forms/input.h"
#include "components/forms/text/text_input.h"
#include "components/navigation/palette/kinds.h"
#include "components/primitives/focus.h"
#include "framework/element/view.h"
#include "framework/window/tests/programs/x11_program.h"

namespace ulvo_ivra_component::palette_gallery {

// What lasts from one draw to the next. The optionals are filled when a page is first drawn:
// `field` on the palette page, and `query`, `second` and `replace` on the hints page. The host
// relies on this, as it tells which input to focus at the start by which one is set.
struct PalettePage {
    // Has to be set before the first draw, since it decides which inputs are made.
    bool hints = false;
    bool open = false;
    std::optional<ivra::FocusHandle> scope;
    std::optional<ivra::Entity<forms::text::TextInput>> field;
    std::optional<ivra::Entity<forms::text::TextInput>> query;
    std::optional<ivra::Entity<forms::text::TextInput>> second;
    std::optional<ivra::Entity<forms::text::TextInput>> replace;
    // Both find bars draw from this one value, so an option toggled in either bar shows in both.
    editor::find::FindOptions options { true, false, false };
};

// Absolute placing takes the element out of the flow, so each piece keeps its spot whatever size
// its neighbours have. The size is left to the content or to a later `style` call.
inline ivra::elements::div::Div palette_place(float x, float y)
{
    return ivra::elements::div::div().style([&](ivra::StyleRefinement& s) {
        s.position = ivra::Position::Absolute;
        s.extras().inset.left = ivra::Length::pixels(x);
        s.extras().inset.top = ivra::Length::pixels(y);
    });
}

// The label also serves as the placeholder, so an empty field shows the same words as its
// accessible name. The input is built inside `new_entity` because its constructor needs the
// entity's own context.
inline ivra::Entity<forms::text::TextInput> gallery_field(char const* label, ivra::Window& window, ivra::App& app)
{
    return app.new_entity<forms::text::TextInput>([&](ivra::Context<forms::text::TextInput>& cx) {
        forms::text::TextInput field(window, cx);
        field.placeholder(ivra::SharedString(label)).label(ivra::SharedString(label));
        return field;
    });
}

// Without a field the first test fails and nothing is read. The hints page never makes `field`, so
// the answer there is "other".
inline std::string palette_focus(PalettePage const& page, ivra::Window& window, ivra::App& app)
{
    return page.field && window.focused() == app.read(*page.field).focus_handle().id() ? "field" : "other";
}

inline ivra::ElementBox palette_hints(PalettePage& page, ivra::Window& window, ivra::App& app)
{
    using namespace editor;
    // `query` stands for all three inputs, which are made together. Making them on each draw would
    // lose their text and focus.
    if (!page.query) {
        page.query = gallery_field("Find", window, app);
        page.second = gallery_field("Find", window, app);
        page.replace = gallery_field("Replace", window, app);
    }
    // The first item alone has documentation, and the last has nothing but a name. The query "su"
    // stands at the start of three names and inside ISUM.
    std::vector<hints::CompletionItem> items {
        { ivra::SharedString("SUM"), ivra::SharedString("SUM(number 1; number 2; ...)"), ivra::SharedString("Adds all the numbers in a range of cells."), hints::CompletionKind::Function },
        { ivra::SharedString("SUMIF"), ivra::SharedString("SUMIF(range; criterion; sum range)"), std::nullopt, hints::CompletionKind::Function },
        { ivra::SharedString("SUMSQ"), ivra::SharedString("SUMSQ(number 1; number 2; ...)"), std::nullopt, hints::CompletionKind::Function },
        { ivra::SharedString("ISUM"), std::nullopt, std::nullopt, hints::CompletionKind::Variable },
    };
    // The pairs are half-open offsets into the label, one pair for each parameter. In "SUM(number
    // 1; number 2; ...)" the bracket is at 3, so "number 1" runs from 4 to 12 and, past "; ",
    // "number 2" from 14 to 22. A change to the label means counting them again.
    hints::Signature sum { { { 4, 12 }, { 14, 22 } }, ivra::SharedString("SUM(number 1; number 2; ...)"), ivra::SharedString("Adds all the numbers in a range of cells.") };
    hints::Signature round { { { 6, 12 }, { 14, 19 } }, ivra::SharedString("ROUND(number; count)"), std::nullopt };
    // Stores the new options before asking for a redraw, as the bars are built from `page.options`
    // on the next draw. One shared callback serves both bars.
    auto options = std::make_shared<std::function<void(find::FindOptions, ivra::Window&, ivra::App&)> const>([&page](find::FindOptions next, ivra::Window& window, ivra::App&) {
        page.options = next;
        ivra::testing::say(fmt::format("find {}", next));
        window.refresh();
    });
    // The lambda keeps the bare pointer, which holds because the callers pass string literals.
    // `request("next")` called with true reports "find next true".
    auto request = [](char const* what) {
        return std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>([what](bool flag, ivra::Window&, ivra::App&) { ivra::testing::say(fmt::format("find {} {}", what, flag)); });
    };
    // The two bars need ids and query inputs of their own, or they would share what they keep
    // between frames. They do share the options and the callbacks.
    auto bar = [&](bool unfolded) {
        auto widget = find::FindWidget(ivra::ElementId::name(ivra::SharedString(unfolded ? "find-unfolded" : "find")), unfolded ? *page.second : *page.query,
            unfolded ? find::FindStatus { find::FindCounts { 5, 0 } } : find::FindStatus { find::FindCounts { 0, std::nullopt } }, page.options)
                          .on_options(options)
                          .on_navigate(request("next"))
                          .on_fold(request("unfold"))
                          .on_close(std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([](ivra::Window&, ivra::App&) { ivra::testing::say("find close"); }));
        // The replacement input and its callback go to the second bar alone. The builder's methods
        // consume the widget, hence the move and the assignment back.
        if (unfolded)
            widget = std::move(widget).replace(*page.replace).on_replace(request("replace"));
        return std::move(widget).render(window, app);
    };
    auto scope = primitives::focus::FocusScope(*page.scope).root().style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) }; });
    return ivra::into_element(std::move(scope)
                                  .child(ivra::ElementBox::make(palette_place(16, 16).child(hints::CompletionMenu(ivra::ElementId::name("completion"), items, ivra::SharedString("su"), 0).render(window, app))))
                                  .child(ivra::ElementBox::make(palette_place(16, 200).child(hints::SignatureHelp(ivra::ElementId::name("signature"), { sum, round }, 0, 1).render(window, app))))
                                  .child(ivra::ElementBox::make(palette_place(16, 260).child(bar(false))))
                                  .child(ivra::ElementBox::make(palette_place(16, 320).child(bar(true)))));
}

inline ivra::ElementBox palette_page(PalettePage& page, ivra::Window& window, ivra::App& app)
{
    // Made ahead of the branch below because both pages dereference it, and kept because a new
    // handle on each draw would not be the one that held focus.
    if (!page.scope)
        page.scope = app.new_focus_handle();
    if (page.hints)
        return palette_hints(page, window, app);
    if (!page.field)
        page.field = gallery_field("Field", window, app);
    auto scope = primitives::focus::FocusScope(*page.scope).root().style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) }; });
    scope = std::move(scope).child(ivra::ElementBox::make(palette_place(16, 16).style([](ivra::StyleRefinement& s) { s.size.width = ivra::Length::pixels(200); }).child(ivra::into_element(forms::input::Input(*page.field)))));
    // The palette exists in the tree just while `open` is set, so clearing the flag and refreshing
    // is what takes it away.
    if (page.open) {
        using navigation::palette::PaletteEntry;
        // The chord is optional, and an entry without one carries none rather than an empty
        // string.
        auto entry = [](char const* id, char const* label, std::optional<char const*> chord, primitives::icon::IconKind icon) {
            return PaletteEntry { ivra::SharedString(id), ivra::SharedString(label), chord ? std::optional(ivra::SharedString(*chord)) : std::nullopt, icon };
        };
        using primitives::icon::IconKind;
        // Clears `open` first, then reports the focus as it stands during the call, before the
        // next draw leaves the palette out.
        auto palette = navigation::palette::CommandPalette(ivra::ElementId::name("command-palette"), navigation::palette::close_callback([&page](ivra::Window& window, ivra::App& app) {
            page.open = false;
            ivra::testing::say("closed, focus " + palette_focus(page, window, app));
            window.refresh();
        }))
                           .group(ivra::SharedString("File"), { entry("file.save_as", "Save As", "secondary-shift-s", IconKind::Save), entry("file.paste", "Paste Values", std::nullopt, IconKind::Clipboard), entry("file.open", "Open", "secondary-o", IconKind::FolderOpen), entry("file.export", "Export as PDF", std::nullopt, IconKind::FileText) })
                           .group(ivra::SharedString("View"), { entry("view.zoom_in", "Zoom In", "secondary-=", IconKind::ZoomIn), entry("view.zoom_out", "Zoom Out", "secondary--", IconKind::ZoomOut), entry("view.grid", "Show Grid Lines", std::nullopt, IconKind::LayoutGrid), entry("view.formula", "Show Formula Bar", std::nullopt, IconKind::SquareFunction), entry("view.full", "Full Screen", "f11", IconKind::Maximize2), entry("view.über", "Über Ansicht", std::nullopt, IconKind::Eye) })
                           .recent({ ivra::SharedString("view.zoom_in") })
                           .on_pick(navigation::palette::pick_callback([&page](ivra::SharedString const& id, ivra::Window& window, ivra::App& app) {
                               // A pick gives two lines, the id and then the focus at that moment.
                               // It leaves `open` alone; the close callback is what takes the
                               // palette down.
                               ivra::testing::say(fmt::format("picked {}", id.view()));
                               ivra::testing::say("focus " + palette_focus(page, window, app));
                           }));
        scope = std::move(scope).child(std::move(palette).render(window, app));
    }
    return ivra::into_element(std::move(scope));
}

}
