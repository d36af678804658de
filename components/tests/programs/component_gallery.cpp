// The library's components drawn still on X11, for the tests that compare the window with reference
// pictures, and for the tests that type into a text input or drive the form controls:
// `component_gallery components|shell|text|forms|buttons|overlays|palette|hints|chrome|lists|menus light|dark` (the menus page is told in menus_page.h). Motion is reduced on the first two pages, so every animation shows its end and the
// spinners their still phase; the scale is the display's.
//
// The components page: icons at every size step and a turned chevron, three progress bars, the six
// spinners still and at the phases 0 and 0.5, a scroll area scrolled half way with its shadows and
// (while the pointer is over it) its bar, a tooltip bubble and a drag ghost. The shell page: the
// page shell under a backdrop holding a panel. The text page: a text input, and a masked one below it,
// with the component keys bound and the caret blinking. The forms page: check boxes in their three
// states, a switch, a colour palette with a translucent and a selected swatch, a select, a number
// input, and a second select at the window's bottom, in a root focus scope that holds focus at the
// start; each control follows its own callbacks, and reports them. A disabled check box stands
// beside the switch. The buttons page: a row of push buttons (one disabled), two toggles, a segmented
// control as wide as the window, a framed field and a busy button at (16, 208), every enabled one
// reachable by Tab; it reports each click, toggle and choice. The overlays page: a banner across the
// top, a field "Field" holding focus at the start, an "Options" popover holding a "Wrap" switch, an
// inline warning, an empty state and the window's toast stack; F2 or the command opens a dialog
// whose own field "Sheet name" takes focus and whose Enter renames. Motion is reduced there too.
// The chrome page: the window draws its own frame, a band with a rounded, shadowed edge around a
// title bar in the theme's look, a downloading update strip, an empty page and a status bar of
// items named by a label, a tooltip or an icon, with the window's zoom; it reports each click on an
// item or the strip's dismiss (clicked status-<item> | clicked update-dismiss). Motion is reduced.
//
// Commands: sync | quit | state | detail | set <text> | labels | colours. Reports: ready 0x<window> | sync | changed <text> |
// state <start> <end> <text> | detail <composing 0|1> <undo steps> <changes> <candidate x> <candidate bottom>
// <masked text> | check <i> <on|off> | switch <on|off> | select <id> <key> | number change|commit <value> | color
// <name> | labels shown|hidden | clicked <button> | toggle <key> <state> | segment <key> | colours bg=<rgb>
// surface=<rgb> fg=<rgb> border=<rgb> | selected <keys> | sort <columns> | filter
// <values>. The lists page also answers "rules" with "rules <column>:<test>:<value>|...", the filter's
// rules as the host holds them.
// The overlays page also reads: dialog | prompt | confirm | toast <tone|none> <seconds, 0 stays> <message> | banner
// <tone> | focus | popover; and reports: opened <dialog> | closed <dialog> | renamed <text> | prompted <text> |
// confirmed | field|sheet|prompt <text> | popover open|closed | wrap on|off | toast <id> | focus
// <field|sheet|prompt|wrap|options|other|none> | banner dismissed | toast gone <id>.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "components/actions/key_bindings.h"
#include "components/assets/assets.h"
#include "components/buttons/button.h"
#include "components/buttons/group.h"
#include "components/buttons/icon_button.h"
#include "components/buttons/segmented.h"
#include "components/data_display/records.h"
#include "components/feedback/messages.h"
#include "components/feedback/states.h"
#include "components/feedback/toast.h"
#include "components/forms/check.h"
#include "components/forms/color/swatch.h"
#include "components/forms/input.h"
#include "components/forms/number.h"
#include "components/forms/select.h"
#include "components/forms/switch.h"
#include "components/forms/text/text_input.h"
#include "components/layout/page.h"
#include "components/layout/scroll.h"
#include "components/lists/select.h"
#include "components/motion/progress.h"
#include "components/motion/spinner.h"
#include "components/overlays/dialog.h"
#include "components/overlays/dialogs.h"
#include "components/overlays/popover.h"
#include "components/primitives/backdrop.h"
#include "components/primitives/disclosure.h"
#include "components/primitives/focus.h"
#include "components/primitives/ghost.h"
#include "components/primitives/icon.h"
#include "components/primitives/layer.h"
#include "components/primitives/tooltip.h"
#include "components/shell/bars.h"
#include "components/shell/chrome.h"
#include "components/shell/frame.h"
#include "components/shell/status.h"
#include "components/shell/update.h"
#include "components/tables/builders.h"
#include "components/tests/palette_page.h"
#include "components/theme/theme.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"
#include "framework/window/tests/input_fixture.h"
#include "framework/window/tests/programs/x11_program.h"
#include "menus_page.h"

using namespace ivra;
using namespace ulvo_ivra_component;
using elements::div::div;
using elements::div::Div;
using elements::div::ScrollHandle;
using testing::at;
using testing::run_on_x11;
using testing::say;
using testing::TestView;
using testing::x11_window_id;

namespace {

// The window's size on all pages but palette, hints and lists. Coordinates are written against 480
// by 360: the lowest row of spinners starts at 324 and is 32 high, so it ends at 356. A new size
// means going through the pages' numbers too.
constexpr float WIDTH = 480;
constexpr float HEIGHT = 360;

// Fixes the corner and leaves the size to the content; `at` is used where the size is fixed as
// well.
Div placed(float x, float y)
{
    return div().style([&](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(x);
        s.extras().inset.top = Length::pixels(y);
    });
}

ElementId named(std::string const& name)
{
    return ElementId::name(SharedString(name));
}

// The values behind the form controls. A control is rebuilt from them on each draw and its
// callback writes the new value back, so a callback that reported without storing would leave the
// control as it was.
struct Forms {
    forms::check::CheckState checks[3] = { forms::check::CheckState::Unchecked, forms::check::CheckState::Checked, forms::check::CheckState::Indeterminate };
    bool on = false;
    SharedString kind = SharedString::from_static("sum");
    SharedString place = SharedString::from_static("top");
    double width = 2.5;
    // Empty until a swatch is picked; `forms_page` shows its fourth colour as selected until then.
    std::optional<Hsla> color;
    // Made by the first draw of the forms page. `launch` takes its presence as the sign that the
    // page should start with the focus here.
    std::optional<FocusHandle> scope;
};

// State of the overlays page. `launch` makes the toaster before the window opens, as it also
// watches it; the inputs and handles are made by the first draw.
struct Overlays {
    std::optional<FocusHandle> scope;
    std::optional<Entity<forms::text::TextInput>> field;
    std::optional<Entity<forms::text::TextInput>> sheet;
    std::optional<Entity<forms::text::TextInput>> prompt;
    std::optional<Entity<feedback::toast::Toaster>> toaster;
    // This handle and the next are kept by the page, rather than left to the controls, so that
    // `focus_name` can compare them with the focused one.
    std::optional<FocusHandle> wrap_handle;
    std::optional<FocusHandle> options_handle;
    // The toasts on the stack at the last change, to report those that went.
    std::vector<std::uint64_t> toasts;
    // Which question is open: none, "dialog", "prompt" or "confirm".
    std::string open;
    // Written by the command "banner" and read on the next draw.
    feedback::Tone banner = feedback::Tone::Info;
    bool wrap = false;
    // Set while a frame builds the popover's panel.
    bool popover_drawn = false;
    // Kept here so that they last as long as the state their callbacks use by reference.
    std::vector<Subscription> reports;
};

// What the host of the list and the two builders holds. The controls get these values on each draw
// and hand back whole replacements, which the callbacks store.
struct Lists {
    std::vector<SharedString> selected;
    std::vector<tables::builders::SortKey> keys;
    std::vector<tables::builders::FilterRule> rules;
    bool match_any = false;
    std::optional<FocusHandle> scope;
    // Where the builders were drawn, for the tests that point at their rows.
    Bounds<Pixels> sort_at;
    // Written while a frame is laid out, so it tells of the last frame drawn; "where filter" reads
    // it.
    Bounds<Pixels> filter_at;
};

// Everything that lasts between frames. `main` makes one before the app runs, and the callbacks
// keep references into it, so it must neither move nor be copied once `launch` has run. At most
// one page is chosen, by a flag or by `palette`; the components page is what `tree` draws when
// none is.
struct Gallery {
    bool menus = false;
    gallery_menus::State menu;
    // The palette and hints pages, in a window of their own size.
    std::optional<palette_gallery::PalettePage> palette;
    // The flag also gives the window its own size and keeps motion on, both in `launch`.
    bool lists = false;
    Lists list;
    bool shell = false;
    bool chrome = false;
    bool overlays = false;
    Overlays overlay;
    bool text = false;
    bool forms = false;
    bool buttons = false;
    // The toggle callbacks hold references to `bold` and `italic` and write them directly.
    bool bold = false;
    bool italic = true;
    std::string aligned = "left";
    // Belongs to the buttons page, and its presence also tells that the page's other handles and
    // its input have been made.
    std::optional<FocusHandle> scope;
    // Three handles in a fixed order: 0 is Save, 1 is Cancel and 2 is Busy.
    std::vector<FocusHandle> stops;
    std::optional<Entity<forms::text::TextInput>> name;
    Forms form;
    std::optional<Entity<forms::text::TextInput>> field;
    std::optional<Entity<forms::text::TextInput>> secret;
    // Goes up by one for each `Changed` event of `field`, and "detail" reports it. The masked
    // input is not counted.
    std::size_t changes = 0;
    std::vector<Subscription> reports;
    theme::Mode mode = theme::Mode::Light;
    // Shared with the scroll area of the components page, which lets `launch` scroll the area from
    // outside the tree.
    ScrollHandle scrolled;
    // `launch` makes the tooltip and the ghost whichever page is shown; the components page
    // dereferences both without a test.
    std::optional<Entity<primitives::tooltip::Tooltip>> tooltip;
    std::optional<Entity<primitives::ghost::DragGhost>> ghost;
    // Empty until the window has opened, and for good if opening failed. The command handler tests
    // it before it reaches for the window.
    std::optional<AnyWindowHandle> main;
};

// Lays out the still drawings for comparison with a picture. The builder methods consume the
// element they are called on, which is why the page is moved into each `child` call and assigned
// back, here and on the other pages.
Div components_page(Gallery& gallery, theme::Palette const& palette)
{
    auto page = div().size(Length::pixels(WIDTH), Length::pixels(HEIGHT));
    // Left edges set by hand for icons that grow: the distances are 24, 26, 28, 32 and 36, so each
    // larger icon still has a gap before the next.
    float const steps[] = { 16, 40, 66, 94, 126, 162 };
    for (std::uint8_t step = 0; step < 6; ++step)
        page = std::move(page).child(ElementBox::make(placed(steps[step], 16).child(into_element(primitives::icon::Icon(primitives::icon::IconKind::Bell).size(step)))));
    page = std::move(page).child(ElementBox::make(placed(210, 16).child(into_element(primitives::disclosure::Disclosure(named("chevron"), true).size(4)))));

    page = std::move(page)
               .child(ElementBox::make(at(16, 72, 200, 2).child(into_element(motion::progress::ProgressBar(named("segments")).value(0.6f).segments(4)))))
               .child(ElementBox::make(at(16, 84, 200, 2).child(into_element(motion::progress::ProgressBar(named("faint")).value(0.3f).secondary(0.7f)))))
               .child(ElementBox::make(at(16, 96, 200, 2).child(into_element(motion::progress::ProgressBar(named("sweep"))))));

    // The numbers 0 to 5 are cast straight to `Kind`, so the order of that enum decides which
    // spinner stands where. Columns are 44 apart, which puts the last at 16 + 44 * 5 = 236. The
    // number in the id keeps the six apart.
    for (std::uint8_t kind = 0; kind < 6; ++kind)
        page = std::move(page).child(ElementBox::make(placed(16 + 44 * float(kind), 120).child(into_element(motion::spinner::Spinner(ElementId::named_integer(SharedString("spinner"), kind)).kind(motion::spinner::Kind(kind)).size(5)))));

    // The drawings at two more fixed phases, 0 and 0.5, clear of the shadows above them.
    for (float phase : { 0.0f, 0.5f })
        for (std::uint8_t kind = 0; kind < 6; ++kind) {
            // Calls the paint function with a fixed phase instead of going through `Spinner`, so
            // no clock takes part. The callback runs after this function has returned, so it holds
            // the colour and numbers by value.
            auto drawn = elements::canvas::canvas([kind, phase, color = palette.fg_muted](Bounds<Pixels> bounds, Window& window, App&) {
                motion::spinner::paint(motion::spinner::Kind(kind), bounds, color, window, phase);
            });
            // A canvas has no content to take a size from, so it would have none without this.
            drawn.style().size = { Length::pixels(32), Length::pixels(32) };
            page = std::move(page).child(ElementBox::make(placed(16 + 44 * float(kind), phase == 0 ? 288 : 324).child(ElementBox::make(std::move(drawn)))));
        }

    // Eight rows of 40 make 320 in an area 160 high, which leaves 160 to scroll. `launch` moves it
    // by half of that, 80, so the third to sixth rows are in view and there is content beyond both
    // edges for the shadows.
    auto area = ulvo_ivra_component::layout::scroll::ScrollArea(named("area")).handle(gallery.scrolled).vertical_only().shadows().style([](StyleRefinement& s) {
        s.size = { Length::pixels(200), Length::pixels(160) };
    });
    for (int row = 0; row < 8; ++row)
        area = std::move(area).child(ElementBox::make(div().size(Length::fraction(1), Length::pixels(40)).bg(row % 2 ? palette.surface : palette.hover).style([](StyleRefinement& s) {
            // Rows that were allowed to shrink could be squeezed into the area's height, and then
            // there would be nothing to scroll.
            s.flex_shrink = 0;
        })));
    page = std::move(page).child(ElementBox::make(at(260, 16, 200, 160).child(into_element(std::move(area)))));

    page = std::move(page).child(ElementBox::make(placed(16, 180).child(into_element(*gallery.tooltip)))).child(ElementBox::make(placed(200, 200).child(into_element(*gallery.ghost))));
    return page;
}

Div shell_page(Gallery&, theme::Palette const& palette)
{
    // Serves for the bar above and the bar below. The conditional picks the edge that faces the
    // page, the bottom one for the top bar and the top one for the bottom bar, so a line parts
    // each bar from the content.
    auto bar = [&](float height, bool top) {
        return ElementBox::make(div().style([&](StyleRefinement& s) {
                                         s.size.height = Length::pixels(height);
                                         // Holds the bar at its given height when the column has
                                         // little room.
                                         s.flex_shrink = 0;
                                         (top ? s.extras().border_widths.bottom : s.extras().border_widths.top) = AbsoluteLength::pixels(1);
                                         s.extras().border_color = palette.border;
                                     })
                                    .bg(palette.surface));
    };
    auto side = ElementBox::make(div().style([&](StyleRefinement& s) {
                                          s.size.width = Length::pixels(96);
                                          s.flex_shrink = 0;
                                          s.extras().border_widths.right = AbsoluteLength::pixels(1);
                                          s.extras().border_color = palette.border;
                                      })
                                     .bg(palette.sunken));
    auto card = div()
                    .style([](StyleRefinement& s) {
                        s.extras().margin.left = Length::pixels(16);
                        s.extras().margin.top = Length::pixels(16);
                        s.size = { Length::pixels(160), Length::pixels(80) };
                        s.extras().corner_radii = Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(6));
                    })
                    .bg(palette.surface)
                    .border(1, palette.border);
    auto shell = ulvo_ivra_component::layout::page::AppShell(bar(32, true), std::move(side), bar(24, false)).child(ElementBox::make(std::move(card)));
    auto panel = div()
                     .style([](StyleRefinement& s) {
                         s.size = { Length::pixels(200), Length::pixels(100) };
                         s.extras().corner_radii = Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(8));
                     })
                     .bg(palette.overlay)
                     .border(1, palette.border);
    // The backdrop is added after the shell because it is to cover it; the panel lies inside the
    // backdrop.
    return div()
        .size(Length::pixels(WIDTH), Length::pixels(HEIGHT))
        .child(into_element(std::move(shell)))
        .child(into_element(primitives::backdrop::Backdrop(named("backdrop")).child(ElementBox::make(std::move(panel)))));
}

// The window's own frame around a title bar, a downloading update strip, an empty page and a
// status bar whose items are named by a label, a tooltip or an icon, with the window's zoom.
ElementBox chrome_page(Window& window, App& app)
{
    using namespace shell;
    // The text is copied into the callback, which is called long after this function has returned.
    auto report = [](std::string line) {
        return std::make_shared<std::function<void(elements::div::ClickEvent const&, Window&, App&)> const>([line](auto const&, Window&, App&) { say(line); });
    };
    // The items "Ready" and the zoom control have no report, so a click on them writes no line
    // from here.
    auto status = bars::StatusBar()
                      .start(into_element(bars::StatusBarItem(named("status-ready")).label(SharedString("Ready"))))
                      .start(into_element(bars::StatusBarItem(named("status-sync")).icon(primitives::icon::IconKind::CloudCheck).tooltip(SharedString("Saved to disk")).on_click(report("clicked status-sync"))))
                      .start(into_element(bars::StatusBarItem(named("status-alerts")).icon(primitives::icon::IconKind::Bell).on_click(report("clicked status-alerts"))))
                      .end(into_element(bars::StatusBarItem(named("status-sum")).label(SharedString("Sum 42")).on_click(report("clicked status-sum"))))
                      .end(into_element(status::ZoomControl(named("zoom"))));
    // Dismissing just reports. The strip is built again on the next draw, so it stays on the page.
    auto banner = update::UpdateBanner(update::Downloading { 0.426f }, named("update-banner"), SharedString("0.2.0")).on_dismiss(report("clicked update-dismiss"));
    // Takes all the height that the title bar, the strip and the status bar leave over, which
    // holds the status bar at the bottom edge.
    auto page = div().style([](StyleRefinement& s) {
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::fraction(0);
    });
    auto column = div()
                      .style([](StyleRefinement& s) {
                          s.display = Display::Flex;
                          s.flex_direction = FlexDirection::Column;
                          s.size = { Length::fraction(1), Length::fraction(1) };
                      })
                      .child(into_element(chrome::TitleBar(named("titlebar")).title(SharedString("Budget 2027.ods"))))
                      .child(into_element(std::move(banner)))
                      .child(std::move(page))
                      .child(into_element(std::move(status)));
    // The frame is rendered here and comes back as a finished element, not a `Div` that can still
    // be styled. That is why `tree` treats this page apart from the others.
    return frame::ResizeBorder().child(ElementBox::make(std::move(column))).render(window, app);
}

Div text_page(Gallery& gallery, Window& window, App& app)
{
    // `field` stands for both inputs and the subscription. Making them again on a later draw would
    // lose text, selection and undo steps, and subscribe a second time.
    if (!gallery.field) {
        gallery.field = app.new_entity<forms::text::TextInput>([&](Context<forms::text::TextInput>& cx) {
            forms::text::TextInput field(window, cx);
            field.placeholder(SharedString("Type here")).label(SharedString("Field"));
            return field;
        });
        // The masked input has no listener, so typing in it writes no line; "detail" is how its
        // text is read.
        gallery.secret = app.new_entity<forms::text::TextInput>([&](Context<forms::text::TextInput>& cx) {
            forms::text::TextInput field(window, cx);
            field.masked(true).label(SharedString("Secret"));
            return field;
        });
        // The event arrives as an untyped pointer. The type id given with the listener is what
        // makes the cast in it valid, so the two must name the same type.
        gallery.reports.push_back(app.subscribe_event(gallery.field->entity_id(), EventListener { type_id<forms::text::TextInputEvent>(), [&gallery](void const* event, App& app) {
                                                                                                     if (*static_cast<forms::text::TextInputEvent const*>(event) == forms::text::TextInputEvent::Changed) {
                                                                                                         ++gallery.changes;
                                                                                                         say("changed " + app.read(*gallery.field).text());
                                                                                                     }
                                                                                                     return true;
                                                                                                 } }));
    }
    // The inputs get their border from these boxes. Each starts at 20 and is 440 wide, leaving 20
    // on the right of 480.
    auto field = [](float y) { return at(20, y, 440, 32).border(1, Hsla::black()); };
    return div()
        .size(Length::pixels(WIDTH), Length::pixels(HEIGHT))
        .child(ElementBox::make(field(40).child(into_element(*gallery.field))))
        .child(ElementBox::make(field(100).child(into_element(*gallery.secret))));
}

// A control's callback that reports and then draws the owner's new state.
template<typename A>
auto reporting(std::type_identity_t<std::function<void(A, Window&)>> report)
{
    // `type_identity_t` keeps the parameter out of deduction, so the argument type has to be
    // named, as in `reporting<bool>(...)`. In return a plain lambda is accepted, which could not
    // be matched against `std::function` otherwise.
    return std::make_shared<std::function<void(A, Window&, App&)> const>([report = std::move(report)](A arg, Window& window, App&) {
        report(arg, window);
        // After the report, because that is where the owner stores the new value that the next
        // draw reads.
        window.refresh();
    });
}

std::vector<forms::options::Choice> kinds()
{
    auto choices = forms::options::choices({ { SharedString("sum"), SharedString("Sum") }, { SharedString("count"), SharedString("Count") },
        { SharedString("average"), SharedString("Average") }, { SharedString("max"), SharedString("Maximum") }, { SharedString("min"), SharedString("Minimum") } });
    // With Count and Maximum disabled, the enabled choices are Sum, Average and Minimum, and there
    // is a disabled one between each two. The numbers are positions in the list above and shift if
    // it is reordered.
    choices[1].disabled = true;
    choices[3].disabled = true;
    return choices;
}

Div forms_page(Gallery& gallery, Window&, App& app)
{
    // The callbacks below capture through this reference and so reach the `Forms` inside the
    // gallery. A local copy would be gone by the time one of them runs.
    Forms& form = gallery.form;
    if (!form.scope)
        form.scope = app.new_focus_handle();
    auto scope = primitives::focus::FocusScope(*form.scope).root();
    char const* labels[3] = { "Unchecked", "Checked", "Mixed" };
    for (std::size_t i = 0; i < 3; ++i)
        scope = std::move(scope).child(ElementBox::make(at(16, 16 + 28 * float(i), 160, 20).child(into_element(forms::check::Checkbox(ElementId::named_integer(SharedString("check"), i)).label(SharedString(labels[i])).state(form.checks[i]).on_change(reporting<bool>([&form, i](bool on, Window&) {
            // A change settles the box on checked or unchecked. Nothing sets the mixed state
            // again, so the third box cannot return to it within a run.
            say(fmt::format("check {} {}", i, on ? "on" : "off"));
            form.checks[i] = on ? forms::check::CheckState::Checked : forms::check::CheckState::Unchecked;
        }))))));
    // Has no callback, so its state is the same on each draw.
    scope = std::move(scope).child(ElementBox::make(at(200, 100, 160, 20).child(into_element(forms::check::Checkbox(named("locked")).label(SharedString("Locked")).state(forms::check::CheckState::Checked).disabled(true)))));
    scope = std::move(scope).child(ElementBox::make(at(16, 104, 160, 20).child(into_element(forms::switch_::Switch(named("switch"), form.on).label(SharedString("Wrap text")).on_change(reporting<bool>([&form](bool on, Window&) {
        say(fmt::format("switch {}", on ? "on" : "off"));
        form.on = on;
    }))))));
    std::vector<forms::color::swatch::PaletteEntry> colors;
    // Hues are shares of the full circle, from 0 to 1. The eight loop entries share saturation and
    // lightness, so they differ in hue alone; the two after the loop add one that is half
    // transparent and one that is nearly black.
    float const hues[] = { 0, 0.08f, 0.15f, 0.33f, 0.5f, 0.6f, 0.75f, 0.9f };
    for (std::size_t i = 0; i < 8; ++i)
        colors.push_back({ SharedString(fmt::format("Colour {}", i + 1)), Hsla { hues[i], 0.6f, 0.5f, 1 } });
    colors.push_back({ SharedString("Glass"), Hsla { 0.6f, 0.6f, 0.5f, 0.5f } });
    colors.push_back({ SharedString("Ink"), Hsla { 0, 0, 0.1f, 1 } });
    // Until something is picked, the selection is hue 0.33 with the loop's saturation and
    // lightness, which equals "Colour 4". The report gives the hue alone, so Glass reads like
    // Colour 6 and Ink like Colour 1.
    scope = std::move(scope).child(ElementBox::make(at(200, 16, 264, 60).child(into_element(forms::color::swatch::ColorPalette(named("palette"), std::move(colors)).selected(form.color.value_or(Hsla { 0.33f, 0.6f, 0.5f, 1 })).on_pick(reporting<Hsla>([&form](Hsla color, Window&) {
        say(fmt::format("color {}", color.h));
        form.color = color;
    }))))));
    // `selected` has to refer to a member of the gallery, as the callback writes through it after
    // this draw is over. The id is kept as a pointer, so it has to be a literal.
    auto select = [&](char const* id, SharedString& selected) {
        return into_element(forms::select::Select(named(id), kinds()).selected(selected).label(SharedString("Function")).on_change(reporting<SharedString const&>([id, &selected](SharedString const& key, Window&) {
            say(fmt::format("select {} {}", id, key));
            selected = key;
        })));
    };
    scope = std::move(scope).child(ElementBox::make(at(16, 144, 160, 28).child(select("kind", form.kind))));
    // `on_change` only reports, while `on_commit` also stores. The host's width therefore stays at
    // its old value while the user is still typing, and moves once the entry is committed.
    auto number = forms::number::NumberInput(named("width"), form.width)
                      .label(SharedString("W"))
                      .accessible_label(SharedString("Width"))
                      .range(0, 10)
                      .decimals(2)
                      .step(0.5)
                      .suffix_text(SharedString("cm"))
                      .on_change(reporting<double>([](double value, Window&) { say(fmt::format("number change {}", value)); }))
                      .on_commit(reporting<double>([&form](double value, Window&) {
                          say(fmt::format("number commit {}", value));
                          form.width = value;
                      }));
    scope = std::move(scope).child(ElementBox::make(at(200, 144, 200, 28).child(into_element(std::move(number)))));
    // Starts at 316 and is 28 high, so 16 pixels remain below it in the window, too little for a
    // list of five choices to open downwards.
    scope = std::move(scope).child(ElementBox::make(at(16, 316, 160, 28).child(select("place", form.place))));
    // The cast turns the result of `style` back into the scope's own type, so that it can be
    // assigned to the same variable.
    scope = decltype(scope)(std::move(scope).style([](StyleRefinement& s) { s.size = { Length::pixels(WIDTH), Length::pixels(HEIGHT) }; }));
    return div().size(Length::pixels(WIDTH), Length::pixels(HEIGHT)).child(ElementBox::make(primitives::layer::Layer(into_element(std::move(scope)))));
}

// Where the segmented control stands, as tall as a Medium control.
constexpr float SEGMENTS_TOP = 112;
// With `SEGMENTS_TOP` this gives the band from 112 to 140 in which `labels_shown` counts glyphs.
// Other content has to stay out of it: the toggles start at 64 and the name field at 160.
constexpr float SEGMENTS_HEIGHT = 28;

Div buttons_page(Gallery& gallery, Window& window, App& app)
{
    // `scope` stands for everything made in this block, which must happen once: a second pass
    // would add three more handles and replace the input along with its text.
    if (!gallery.scope) {
        gallery.scope = app.new_focus_handle();
        for (int i = 0; i < 3; ++i)
            gallery.stops.push_back(app.new_focus_handle().tab_stop(true));
        gallery.name = app.new_entity<forms::text::TextInput>([&](Context<forms::text::TextInput>& cx) {
            forms::text::TextInput field(window, cx);
            field.placeholder(SharedString("Name")).label(SharedString("Name"));
            // Gives the field some text from the start, so there is something to clear.
            field.set_value("Ada", cx);
            return field;
        });
    }
    auto report = [](std::string line) {
        return buttons::click_callback([line](auto const&, Window&, App&) { say(line); });
    };
    using buttons::ButtonVariant;
    using buttons::button::Button;
    // A row that is as wide as its content, with its controls centred on one line and 8 pixels
    // apart.
    auto row = [](float y) {
        return placed(16, y).style([](StyleRefinement& s) {
            s.display = Display::Flex;
            s.align_items = AlignItems::Center;
            s.gap = { DefiniteLength::pixels(8), DefiniteLength::pixels(8) };
        });
    };
    // "Off" has a callback although it is disabled, so a click that got through would show as
    // "clicked off". The icon button has neither a callback nor a handle from this page.
    auto push = row(16)
                    .child(Button(named("save"), SharedString("Save"), ButtonVariant::Primary).icon(primitives::icon::IconKind::Save).focus_handle(gallery.stops[0]).on_click(report("clicked save")).render(window, app))
                    .child(Button(named("cancel"), SharedString("Cancel"), ButtonVariant::Secondary).focus_handle(gallery.stops[1]).shortcut("escape").on_click(report("clicked cancel")).render(window, app))
                    .child(Button(named("off"), SharedString("Off"), ButtonVariant::Danger).disabled(true).on_click(report("clicked off")).render(window, app))
                    .child(buttons::icon_button::IconButton(named("more"), primitives::icon::IconKind::X, buttons::ControlSize::Medium, ButtonVariant::Ghost).render(window, app));
    // `state` has to be a member of the gallery, because the callback keeps the reference after
    // the draw. The key is copied into a string and serves for both the element's id and the
    // report.
    auto toggle = [&](char const* key, primitives::icon::IconKind icon, char const* tip, bool& state) {
        return buttons::group::ToggleButton(named(std::string("toggle-") + key), buttons::group::ToggleItem { SharedString(key), std::nullopt, SharedString(tip), icon })
            .pressed(state)
            .on_click(buttons::group::toggle_callback([&state, key = std::string(key)](bool pressed, Window& window, App&) {
                state = pressed;
                say(fmt::format("toggle {} {}", key, pressed));
                window.refresh();
            }))
            .render(window, app);
    };
    auto toggles = row(64).child(toggle("bold", primitives::icon::IconKind::Bold, "Bold", gallery.bold)).child(toggle("italic", primitives::icon::IconKind::Italic, "Italic", gallery.italic));
    // With both the left and the right edge set to 16, the width follows from the window: 480 - 32
    // = 448. A narrower window makes the control narrower, and "labels" tells whether its labels
    // still show.
    auto segments = placed(16, SEGMENTS_TOP).style([](StyleRefinement& s) {
        s.extras().inset.right = Length::pixels(16);
        s.display = Display::Flex;
    });
    segments = Div(std::move(segments).child(buttons::segmented::SegmentedControl(named("align"), SharedString(gallery.aligned))
                                                 .segment(SharedString("left"), "Align left", primitives::icon::IconKind::AlignLeft)
                                                 .segment(SharedString("centre"), "Align centre", primitives::icon::IconKind::AlignCenter)
                                                 .segment(SharedString("right"), "Align right", primitives::icon::IconKind::AlignRight)
                                                 .on_change(buttons::segmented::change_callback([&gallery](SharedString const& key, Window& window, App&) {
                                                     // Stored as the key, which the next draw passes back
                                                     // to the control as its selection. The report reads
                                                     // the stored value.
                                                     gallery.aligned = std::string(key.view());
                                                     say("segment " + gallery.aligned);
                                                     window.refresh();
                                                 }))
                                                 .render(window, app)));
    auto busy = placed(16, 208).child(Button(named("busy"), SharedString("Busy"), ButtonVariant::Outline).busy(true).focus_handle(gallery.stops[2]).on_click(report("clicked busy")).render(window, app));
    auto field = placed(16, 160).style([](StyleRefinement& s) { s.size.width = Length::pixels(200); }).child(into_element(forms::input::Input(*gallery.name).clearable(true)));
    // As large as the parent rather than a fixed number of pixels, so the page follows the window
    // when its size changes.
    auto page = primitives::focus::FocusScope(*gallery.scope).root().style([](StyleRefinement& s) {
        s.size = { Length::fraction(1), Length::fraction(1) };
    });
    return std::move(page)
        .child(ElementBox::make(std::move(push)))
        .child(ElementBox::make(std::move(toggles)))
        .child(ElementBox::make(std::move(segments)))
        .child(ElementBox::make(std::move(field)))
        .child(ElementBox::make(std::move(busy)))
        .render(window, app);
}

// The tones by the names the commands use.
std::optional<feedback::Tone> tone_of(std::string_view name)
{
    // Any other word gives nothing, and the callers use that: "none" makes a toast without a tone,
    // and "banner" with an unknown tone changes nothing.
    std::pair<std::string_view, feedback::Tone> const tones[] = { { "info", feedback::Tone::Info }, { "success", feedback::Tone::Success }, { "warning", feedback::Tone::Warning },
        { "danger", feedback::Tone::Danger } };
    for (auto [named, tone] : tones)
        if (named == name)
            return tone;
    return std::nullopt;
}

// Which of the page's fields holds focus, for the tests that type after a question closed.
std::string focus_name(Gallery const& gallery, Window& window, App& app)
{
    // Compares the focused handle first with the text inputs, then with the two handles the page
    // keeps, and returns the first match.
    auto const& o = gallery.overlay;
    auto focused = window.focused_handle();
    if (!focused)
        return "none";
    // Holds pointers to the optionals, as an input is empty until the page has been drawn once;
    // the loop tests for that before it reads one.
    std::pair<std::optional<Entity<forms::text::TextInput>> const*, char const*> const fields[] = { { &o.field, "field" }, { &o.sheet, "sheet" }, { &o.prompt, "prompt" } };
    for (auto [field, name] : fields)
        if (*field && app.read(**field).focus_handle().id() == focused->id())
            return name;
    if (o.wrap_handle && o.wrap_handle->id() == focused->id())
        return "wrap";
    if (o.options_handle && o.options_handle->id() == focused->id())
        return "options";
    // Something has focus that the page keeps no name for, such as its root scope or a button in a
    // dialog.
    return "other";
}

// Makes an input that reports each change under a fixed word. The first value is set while the
// entity is built, before the subscription, so it is not reported. With the word "sheet", typing 0
// after "Sheet 1" reports "sheet Sheet 10".
Entity<forms::text::TextInput> reported_field(Gallery& gallery, Window& window, App& app, char const* label, char const* report, std::string const& value)
{
    auto field = app.new_entity<forms::text::TextInput>([&](Context<forms::text::TextInput>& cx) {
        forms::text::TextInput input(window, cx);
        input.label(SharedString(label));
        input.set_value(value, cx);
        return input;
    });
    // `report` is kept as a pointer, so callers have to pass a literal.
    gallery.overlay.reports.push_back(app.subscribe_event(field.entity_id(), EventListener { type_id<forms::text::TextInputEvent>(), [field, report](void const* event, App& app) {
                                                                                                if (*static_cast<forms::text::TextInputEvent const*>(event) == forms::text::TextInputEvent::Changed)
                                                                                                    say(fmt::format("{} {}", report, app.read(field).text()));
                                                                                                return true;
                                                                                            } }));
    return field;
}

// Does nothing on another page or while a question is open, so a second request neither replaces
// the first nor writes "opened". A test that waits for that line has to close the open question
// first.
void open_question(Gallery& gallery, std::string const& which, Window& window)
{
    if (!gallery.overlays || !gallery.overlay.open.empty())
        return;
    gallery.overlay.open = which;
    say("opened " + which);
    // The question is drawn from `open` by `overlays_page`, so it appears with the redraw asked
    // for here.
    window.refresh();
}

// Draws the question that `open` names. The caller makes sure it is not empty; any value other
// than "prompt" and "confirm" gives the rename dialog.
ElementBox question(Gallery& gallery, Window& window, App& app)
{
    auto& o = gallery.overlay;
    // One callback closes all three questions. It reports before clearing, since the name to
    // report is the very string it clears; an empty string then lets `open_question` accept the
    // next one.
    auto closed = overlays::dialog::callback([&o](Window& window, App&) {
        say("closed " + o.open);
        o.open.clear();
        window.refresh();
    });
    if (o.open == "prompt") {
        return overlays::dialogs::PromptDialog(named("prompt"), SharedString("New sheet"), *o.prompt, closed)
            .message(SharedString("The name shows on the sheet's tab."))
            .submit_label(SharedString("Add"))
            .validator(std::make_shared<std::function<std::optional<SharedString>(std::string_view)> const>([](std::string_view text) -> std::optional<SharedString> {
                // A returned text refuses the entry and is the reason shown, while nothing accepts
                // it: "a/b" is refused and "Sheet 2" passes.
                if (text.find('/') != std::string_view::npos)
                    return SharedString("A sheet name cannot hold /");
                return std::nullopt;
            }))
            .on_submit(std::make_shared<std::function<void(std::string const&, Window&, App&)> const>([](std::string const& text, Window&, App&) { say("prompted " + text); }))
            .render(window, app);
    }
    if (o.open == "confirm") {
        // Confirming writes "confirmed" and leaves `open` alone; that is cleared by `closed`.
        return overlays::dialogs::ConfirmDialog(named("confirm"), SharedString("Delete sheet"), SharedString("The sheet and everything on it go."), SharedString("Delete"), closed)
            .destructive(true)
            .on_confirm(overlays::dialog::callback([](Window&, App&) { say("confirmed"); }))
            .render(window, app);
    }
    using buttons::ButtonVariant;
    using buttons::button::Button;
    // The callbacks below need the input after this function has returned, so they copy this
    // handle instead of referring to it.
    auto sheet = *o.sheet;
    return overlays::dialog::Dialog(named("rename"), SharedString("Rename sheet"), closed)
        .description(SharedString("Names are at most 31 characters."))
        .child(into_element(forms::input::Input(sheet)))
        .footer_item([](overlays::dialog::Callback const& dismiss) {
            // Calls the dismissal it was handed and reports nothing itself, so a cancelled dialog
            // shows no "renamed" line.
            return into_element(Button(named("cancel"), SharedString("Cancel"), ButtonVariant::Ghost).on_click(buttons::click_callback([dismiss](auto const&, Window& window, App& app) { (*dismiss)(window, app); })));
        })
        .footer_item([sheet](overlays::dialog::Callback const& dismiss) {
            return into_element(Button(named("rename-button"), SharedString("Rename"), ButtonVariant::Primary).on_click(buttons::click_callback([dismiss, sheet](auto const&, Window& window, App& app) {
                // Reported before the dismissal, so the new name comes ahead of the line that says
                // the dialog closed.
                say("renamed " + app.read(sheet).text());
                (*dismiss)(window, app);
            })));
        })
        .focus_first(app.read(sheet).focus_handle())
        .on_enter([sheet](overlays::dialog::Callback const& dismiss) {
            return overlays::dialog::callback([dismiss, sheet](Window& window, App& app) {
                // Enter does the same as the Rename button, in the same order. The two are written
                // out separately, so a change to one has to be made in the other.
                say("renamed " + app.read(sheet).text());
                (*dismiss)(window, app);
            });
        })
        .render(window, app);
}

// Builds the page, then the open question if there is one, then the toasts. It relies on the
// toaster that `launch` made and dereferences it without a test.
Div overlays_page(Gallery& gallery, Window& window, App& app)
{
    auto& o = gallery.overlay;
    // `scope` stands for all the handles and inputs below. They are made together on the first
    // draw, and their subscriptions are added just that once.
    if (!o.scope) {
        o.scope = app.new_focus_handle();
        o.wrap_handle = app.new_focus_handle().tab_stop(true);
        o.options_handle = app.new_focus_handle().tab_stop(true);
        o.field = reported_field(gallery, window, app, "Field", "field", "");
        o.sheet = reported_field(gallery, window, app, "Sheet name", "sheet", "Sheet 1");
        o.prompt = reported_field(gallery, window, app, "Name", "prompt", "Sheet 2");
    }
    // Dismissing the banner writes a line and changes no state, so the banner is there again on
    // the next draw.
    auto banner = feedback::messages::Banner(named("banner"), SharedString("Recovered from an earlier session"), o.banner)
                      .on_dismiss(std::make_shared<std::function<void(Window&, App&)> const>([](Window&, App&) { say("banner dismissed"); }))
                      .render(window, app);
    // This builder is where `popover_drawn` gets set, so a draw that leaves the flag clear did not
    // build the panel. The command "popover" tells open from closed by that.
    auto popover = overlays::popover::Popover(named("options"), [&o](overlays::dialog::Callback const&, Window&, App&) {
        o.popover_drawn = true;
        auto sw = forms::switch_::Switch(named("wrap"), o.wrap).label(SharedString("Wrap")).on_change(reporting<bool>([&o](bool on, Window&) {
            say(fmt::format("wrap {}", on ? "on" : "off"));
            o.wrap = on;
        }));
        // The panel's box carries `wrap_handle`, so `focus_name` answers "wrap" when the focus is
        // on it.
        return ElementBox::make(div().size(Length::pixels(160), Length::pixels(48)).track_focus(*o.wrap_handle).style([](StyleRefinement& s) {
                                                                                                                   s.display = Display::Flex;
                                                                                                                   s.align_items = AlignItems::Center;
                                                                                                               })
                                    .child(into_element(std::move(sw))));
    }).trigger([&o](overlays::dialog::Callback const& toggle) {
        // The button does not know whether the panel is open; it calls the toggle it was given,
        // which the popover supplies.
        return into_element(buttons::button::Button(named("options-trigger"), SharedString("Options"), buttons::ButtonVariant::Secondary)
                                .icon(primitives::icon::IconKind::Settings)
                                .focus_handle(*o.options_handle)
                                .on_click(buttons::click_callback([toggle](auto const&, Window& window, App& app) { (*toggle)(window, app); })));
    });
    auto scope = primitives::focus::FocusScope(*o.scope).root().style([](StyleRefinement& s) { s.size = { Length::pixels(WIDTH), Length::pixels(HEIGHT) }; });
    scope = std::move(scope)
                .child(ElementBox::make(at(0, 0, WIDTH, 40).child(ElementBox::make(std::move(banner)))))
                .child(ElementBox::make(placed(16, 56).style([](StyleRefinement& s) { s.size.width = Length::pixels(200); }).child(into_element(forms::input::Input(*o.field)))))
                .child(ElementBox::make(placed(232, 56).child(into_element(std::move(popover)))))
                .child(ElementBox::make(placed(16, 96).child(ElementBox::make(feedback::messages::InlineMessage(SharedString("Check the range"), 2).render(window, app)))))
                .child(ElementBox::make(at(16, 128, 280, 200).child(feedback::states::EmptyState(named("empty"), primitives::icon::IconKind::Table, SharedString("No charts yet")).description(SharedString("Charts you add show here.")).render(window, app))));
    if (!o.open.empty())
        scope = std::move(scope).child(question(gallery, window, app));
    // Added after the question, so the stack is there whether or not a dialog is open.
    scope = std::move(scope).child(into_element(feedback::toast::ToastViewport(named("toasts"), *o.toaster)));
    auto page = div()
                    .size(Length::pixels(WIDTH), Length::pixels(HEIGHT))
                    .on_key_down([&gallery](KeyDownEvent const& event, DispatchPhase phase, Window& window, App&) {
                        // A key passes the handlers on its way in and again on its way out, and
                        // this one acts on the way out. F2 then takes the same path as the command
                        // "dialog", including its refusal while a question is open.
                        if (phase == DispatchPhase::Bubble && event.keystroke.key == "f2")
                            open_question(gallery, "dialog", window);
                    });
    return std::move(page).child(ElementBox::make(primitives::layer::Layer(into_element(std::move(scope)))));
}

// The lists page's size: the builders need more room than the other pages.
constexpr float LISTS_WIDTH = 720;
// The page fills this size with margins of 16. The list runs from 16 to 196 and the column beside
// it from 212 to 212 + 492 = 704 of 720; the list's height of 448 ends at 464 of 480.
constexpr float LISTS_HEIGHT = 480;

// The separator is put before a part once something has been written, so none leads or trails:
// "a", "b" and "c" joined by "," give "a,b,c". An empty list gives an empty string.
std::string joined(std::vector<std::string> const& parts, char const* by)
{
    std::string out;
    for (auto const& part : parts)
        out += (out.empty() ? "" : by) + part;
    return out;
}

Div lists_page(Gallery& gallery, App& app)
{
    auto& host = gallery.list;
    // Seeds the builders once: three sort keys in the order a, b, c, and one filter rule with no
    // value yet. Seeding on each draw would undo what the user changed.
    if (!host.scope) {
        host.scope = app.new_focus_handle();
        for (char const* column : { "a", "b", "c" })
            host.keys.push_back({ SharedString(column), true });
        host.rules.push_back({ SharedString("a"), SharedString(), tables::builders::FilterTest::Contains });
    }
    char const* const sections[] = { "General", "Editing", "Formulas", "Calculation", "Charts", "Print", "Security", "Autosave", "Language", "Appearance", "Keyboard", "Updates" };
    auto list = lists::select::SelectableList(named("sections"))
                    .label(SharedString("Sections"))
                    .multiple(true)
                    .selected(host.selected)
                    .base(div().style([](StyleRefinement& s) { s.size = { Length::pixels(180), Length::pixels(448) }; }))
                    .on_change(std::make_shared<std::function<void(std::vector<SharedString> const&, Window&, App&)> const>(
                        [&host](std::vector<SharedString> const& keys, Window& window, App&) {
                            // The callback hands over the whole selection, so it replaces the
                            // stored one. Activating an item, in contrast, is reported without
                            // being stored.
                            host.selected = keys;
                            std::vector<std::string> names(keys.begin(), keys.end());
                            say("selected " + joined(names, ","));
                            window.refresh();
                        }))
                    .on_activate(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([](SharedString const& key, Window&, App&) { say("activated " + key.to_string()); }));
    // Each key is its label in lower case, so "General" becomes "general" with the element id
    // "section-general". Reports and the stored selection use these keys.
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        std::string key = sections[i];
        // `tolower` is undefined for negative values other than EOF, and a plain `char` can be
        // negative, hence the cast to `unsigned char`.
        for (auto& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        list = lists::select::SelectableList(std::move(list).item(SharedString(key), lists::item::ListItem(named("section-" + key), SharedString(sections[i])).description(SharedString(fmt::format("Section {}", i + 1)))));
    }
    // The first of each pair is the key by which sort keys and rules refer to a column; it has to
    // match the "a", "b" and "c" seeded above.
    std::vector<tables::builders::BuilderField> fields { { SharedString("a"), SharedString("Column A") }, { SharedString("b"), SharedString("Column B") }, { SharedString("c"), SharedString("Column C") } };
    auto sort = tables::builders::SortBuilder(named("sort"), fields, host.keys)
                    .on_change(std::make_shared<std::function<void(std::vector<tables::builders::SortKey> const&, Window&, App&)> const>(
                        [&host](std::vector<tables::builders::SortKey> const& keys, Window& window, App&) {
                            host.keys = keys;
                            std::vector<std::string> names;
                            for (auto const& key : keys)
                                names.push_back(key.column.to_string());
                            // Names the columns in their new order and leaves out the flag beside
                            // each, so changing a flag alone repeats the same line.
                            say("sort " + joined(names, ","));
                            window.refresh();
                        }));
    auto filter = tables::builders::FilterBuilder(named("filter"), fields, host.rules)
                      .match_any(host.match_any)
                      .on_change(std::make_shared<std::function<void(std::vector<tables::builders::FilterRule> const&, bool, Window&, App&)> const>(
                          [&host](std::vector<tables::builders::FilterRule> const& rules, bool any, Window& window, App&) {
                              host.rules = rules;
                              host.match_any = any;
                              std::vector<std::string> values;
                              for (auto const& rule : rules)
                                  values.push_back(rule.value.to_string());
                              // Gives the values alone, parted by "|"; the columns and tests of
                              // the rules are read with the command "rules".
                              say("filter " + joined(values, "|"));
                              // The host draws again at once, with what it holds.
                              window.refresh();
                          }));
    // The orientation is a fixed value without a callback here, so each draw passes "portrait"
    // again.
    auto grid = data_display::records::PropertyGrid(named("grid"))
                    .section(SharedString("Page"))
                    .row(SharedString("Orientation"),
                        buttons::segmented::SegmentedControl(named("orientation"), SharedString("portrait")).segment(SharedString("portrait"), "Portrait").segment(SharedString("landscape"), "Landscape"));
    auto side = placed(212, 16).style([](StyleRefinement& s) {
        s.size.width = Length::pixels(492);
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.gap = { DefiniteLength::pixels(12), DefiniteLength::pixels(12) };
    });
    // Records where `content` lands without touching its look. The wrapper is positioned, and a
    // canvas that draws nothing is stretched over it from its corner, so the bounds the canvas
    // receives are those of the content. `where` has to outlive the draw, as it is written later,
    // while the frame is laid out.
    auto marked = [](ElementBox content, Bounds<Pixels>& where) {
        auto mark = elements::canvas::canvas([&where](Bounds<Pixels> bounds, Window&, App&) { where = bounds; }, nullptr);
        mark.style().position = Position::Absolute;
        mark.style().extras().inset.left = mark.style().extras().inset.top = Length::pixels(0);
        mark.style().size = { Length::fraction(1), Length::fraction(1) };
        return div().style([](StyleRefinement& s) { s.position = Position::Relative; }).child(std::move(content)).child(ElementBox::make(std::move(mark)));
    };
    side = Div(std::move(side)
                   .child(into_element(std::move(grid)))
                   .child(marked(into_element(std::move(sort)), host.sort_at))
                   .child(marked(into_element(std::move(filter)), host.filter_at)));
    // A fixed size equal to the window's, and the base from which the list at (16, 16) and the
    // column at (212, 16) are placed.
    auto scope = primitives::focus::FocusScope(*host.scope).root().style([](StyleRefinement& s) { s.size = { Length::pixels(LISTS_WIDTH), Length::pixels(LISTS_HEIGHT) }; });
    scope = decltype(scope)(std::move(scope).child(ElementBox::make(placed(16, 16).child(into_element(std::move(list))))).child(ElementBox::make(std::move(side))));
    return div().size(Length::pixels(LISTS_WIDTH), Length::pixels(LISTS_HEIGHT)).child(ElementBox::make(primitives::layer::Layer(into_element(std::move(scope)))));
}

// Whether the segmented control's band holds more glyphs than its three icons.
bool labels_shown(Window& window)
{
    // The sprites of a frame are in device pixels while the band is in layout pixels, hence the
    // division. At a scale of 2 a sprite at 240 counts as 120, which lies inside 112 to 140.
    float scale = window.scale_factor();
    std::size_t glyphs = 0;
    auto count = [&](auto const& sprites) {
        for (auto const& sprite : sprites) {
            float y = sprite.bounds.origin.y / scale;
            // The comparison adds 1 or 0. The band includes its top edge and excludes its bottom
            // edge.
            glyphs += y >= SEGMENTS_TOP && y < SEGMENTS_TOP + SEGMENTS_HEIGHT;
        }
    };
    // Text can end up in either list, depending on how it is smoothed, so both are counted. The
    // numbers come from the last frame drawn.
    count(window.rendered_frame().scene.monochrome_sprites());
    count(window.rendered_frame().scene.subpixel_sprites());
    // Three is the number of segments, each with one icon, so a fourth segment on the page means
    // raising it.
    return glyphs > 3;
}

// Builds the window's whole content and is called for each draw. Theme, colours and font are read
// afresh, so a changed theme shows on the next one.
ElementBox tree(Gallery& gallery, Window& window, App& app)
{
    auto const& theme = app.global<theme::Theme>();
    // The frame draws its own background, rounded inside the band it leaves around the window.
    if (gallery.chrome)
        return ElementBox::make(div().size(Length::fraction(1), Length::fraction(1)).text_color(theme.palette.fg).style([&](StyleRefinement& s) { s.text().font_family = theme.ui_font; }).child(chrome_page(window, app)));
    if (gallery.palette) {
        // This page fills its window by fractions, as that window has a size of its own.
        return ElementBox::make(div().size(Length::fraction(1), Length::fraction(1)).bg(theme.palette.bg).text_color(theme.palette.fg).style([&](StyleRefinement& s) {
                                                                                                                                          s.text().font_family = theme.ui_font;
                                                                                                                                      })
                                    .child(palette_gallery::palette_page(*gallery.palette, window, app)));
    }
    // `main` sets at most one of these flags, so the order of the tests does not matter. With none
    // set, the last branch draws the components page.
    auto page = gallery.menus ? gallery_menus::page(gallery.menu, WIDTH, HEIGHT, window, app)
        : gallery.lists       ? lists_page(gallery, app)
        : gallery.overlays    ? overlays_page(gallery, window, app)
        : gallery.buttons     ? buttons_page(gallery, window, app)
        : gallery.forms       ? forms_page(gallery, window, app)
        : gallery.text        ? text_page(gallery, window, app)
        : gallery.shell       ? shell_page(gallery, theme.palette)
                              : components_page(gallery, theme.palette);
    // Background, text colour and font are set once on the outermost element, which spares the
    // pages from naming them.
    return ElementBox::make(std::move(page).bg(theme.palette.bg).text_color(theme.palette.fg).style([&](StyleRefinement& s) {
        s.text().font_family = theme.ui_font;
    }));
}

// Prepares the app, opens the window and arranges the first frames. Globals, keys and entities
// come before the window, because its first draw already uses them.
void launch(App& app, Gallery& gallery)
{
    // Set ahead of everything else, so that whatever asks for a font or an icon later finds it.
    app.set_asset_source(std::make_shared<AssetsSource const>());
    // Installs the theme that the next two calls adjust and that `tree` reads as a global.
    theme::Theme::init(app);
    theme::Theme::set_mode_at_once(gallery.mode, app);
    // Motion stays on for the text, forms and lists pages, which are used by typing and clicking.
    // On each of the others animations are reduced, so a picture does not depend on when it was
    // taken.
    theme::Theme::set_reduce_motion(!gallery.text && !gallery.forms && !gallery.lists, app);
    bind_input_keys(app);
    primitives::focus::bind_focus_keys(app);
    // The menus page has a set-up of its own, run after the common key bindings are in place.
    if (gallery.menus)
        gallery_menus::launch(app, gallery.menu);
    gallery.tooltip = app.new_entity<primitives::tooltip::Tooltip>([](auto&) {
        return primitives::tooltip::Tooltip { std::make_shared<std::function<ElementBox(Window&, App&)> const>(
            [](Window&, App&) { return ElementBox::make(elements::text::Text { SharedString("Sum of the selection") }); }) };
    });
    // Made for the overlays page alone; the test on `toaster` further down therefore also tells
    // which page is shown.
    if (gallery.overlays)
        gallery.overlay.toaster = app.new_entity<feedback::toast::Toaster>([](auto&) { return feedback::toast::Toaster {}; });
    gallery.ghost = app.new_entity<primitives::ghost::DragGhost>([](auto&) { return primitives::ghost::DragGhost { SharedString("Sheet 2"), primitives::icon::IconKind::Table }; });
    WindowOptions options;
    // Has to agree with the sizes the pages are laid out for: 720 by 520 for palette and hints,
    // 720 by 480 for lists, and 480 by 360 for the rest.
    auto size = gallery.palette ? Size<Pixels> { px(720), px(520) }
        : gallery.lists         ? Size<Pixels> { px(LISTS_WIDTH), px(LISTS_HEIGHT) }
                                : Size<Pixels> { px(WIDTH), px(HEIGHT) };
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, size } };
    // Accessibility clients find the window by its title.
    options.titlebar = TitlebarOptions { SharedString("Ulvo Component Gallery"), std::nullopt, false };
    // The chrome page draws its own frame, so it alone asks for a window without the system's.
    options.client_decorations = gallery.chrome;
    // The view holds no state; it calls `tree` with the gallery by reference, so what a callback
    // stores there shows on the next draw.
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) { return TestView { [&gallery](Window& window, Context<TestView>& context) { return tree(gallery, window, context.app()); } }; });
    });
    // The reason goes to the error stream and the app is told to quit. `gallery.main` stays empty
    // and no "ready" is written.
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    gallery.main = *opened;
    if (gallery.overlay.toaster) {
        // Ties the window's root view to the toaster, so that a change to the stack reaches what
        // is drawn.
        app.update_window(gallery.main->id, [&](Window& window, App& app) { app.observe_detached(*gallery.overlay.toaster, window.root()->entity_id()); });
        // Finds the toasts that went by comparing the ids before and after a change. From 1 and 2
        // to 2 and 3 it reports "toast gone 1"; the new 3 is not told here, since the command that
        // pushed it reports the id.
        gallery.overlay.reports.push_back(app.observe(gallery.overlay.toaster->entity_id(), [&o = gallery.overlay](App& app) {
            std::vector<std::uint64_t> now;
            for (auto const& entry : app.read(*o.toaster).entries)
                now.push_back(entry.id);
            for (auto id : o.toasts)
                if (std::ranges::find(now, id) == now.end())
                    say(fmt::format("toast gone {}", id));
            // Replaced after the comparison, which needs the earlier list.
            o.toasts = std::move(now);
            return true;
        }));
    }
    app.update_window(gallery.main->id, [&](Window& window, App&) {
        // Half way down once the first layout knows how far the area scrolls.
        window.on_next_frame([&gallery](Window& window, App& app) {
            // The pages make their handles and inputs when first drawn, so by this frame those
            // that are set belong to the page shown. The text, buttons and lists pages get no
            // focus from here.
            if (gallery.form.scope)
                window.focus(*gallery.form.scope, app);
            if (gallery.overlay.field)
                window.focus(app.read(*gallery.overlay.field).focus_handle(), app);
            if (gallery.palette && gallery.palette->field)
                window.focus(app.read(*gallery.palette->field).focus_handle(), app);
            if (gallery.palette && gallery.palette->query)
                window.focus(app.read(*gallery.palette->query).focus_handle(), app);
            // Offsets are negative because the content moves up: with 320 of rows in an area of
            // 160 the greatest offset is 160, which gives -80.
            gallery.scrolled.set_offset({ px(0), px(-gallery.scrolled.max_offset().height.value / 2) });
            window.refresh();
            // Waits one more frame, so that the redraw with the new offset and focus comes before
            // "ready" and a test that acts on that line meets the finished page.
            window.on_next_frame([](Window& window, App&) { say("ready " + x11_window_id(window)); });
        });
    });
}

// Handles one command line of the overlays page. The caller has checked that the window exists. A
// line that matches none of the tests does nothing.
void overlays_command(Gallery& gallery, std::string const& line, App& app)
{
    auto& o = gallery.overlay;
    // Splits a line into at most `n` parts at single spaces; the last part keeps its own spaces.
    // With 4, "toast info 3 File saved now" gives "toast", "info", "3" and "File saved now". A
    // line with fewer spaces gives fewer parts, which the caller has to check.
    auto words = [&line](std::size_t n) {
        std::vector<std::string> parts;
        std::size_t at = 0;
        while (parts.size() + 1 < n && at <= line.size()) {
            auto end = line.find(' ', at);
            if (end == std::string::npos)
                break;
            parts.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        parts.push_back(at <= line.size() ? line.substr(at) : "");
        return parts;
    };
    app.update_window(gallery.main->id, [&](Window& window, App& app) {
        if (line == "dialog" || line == "prompt" || line == "confirm")
            open_question(gallery, line, window);
        if (line == "focus")
            say("focus " + focus_name(gallery, window, app));
        if (line == "popover") {
            // The flag is cleared in one frame and read in the next, so the answer rests on the
            // redraw in between: the popover's builder sets it again if the panel is shown. The
            // refresh is needed, as otherwise no draw need happen before the flag is read.
            window.on_next_frame([&o](Window& window, App&) {
                o.popover_drawn = false;
                window.refresh();
                window.on_next_frame([&o](Window&, App&) { say(o.popover_drawn ? "popover open" : "popover closed"); });
            });
        }
        if (line.starts_with("banner ")) {
            // Seven is the length of "banner " with its space. An unknown tone leaves the banner
            // as it is, and neither case writes a line.
            if (auto tone = tone_of(line.substr(7))) {
                o.banner = *tone;
                window.refresh();
            }
        }
        if (line.starts_with("toast ")) {
            auto parts = words(4);
            // A line that lacks the tone, the seconds or the message is dropped without a report.
            if (parts.size() != 4)
                return;
            feedback::toast::Toast toast;
            toast.tone = tone_of(parts[1]);
            // `strtod` gives 0 for text that is no number, so that, a zero and a negative number
            // all leave the duration at its default.
            double seconds = std::strtod(parts[2].c_str(), nullptr);
            if (seconds > 0)
                toast.duration = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
            toast.message = SharedString(parts[3]);
            // The id comes from the toaster and is reported, so a test can match it with a later
            // "toast gone" line for the same toast.
            auto id = app.update_entity(*o.toaster, [&](feedback::toast::Toaster& toaster, Context<feedback::toast::Toaster>& cx) { return toaster.push(std::move(toast), cx); });
            say(fmt::format("toast {}", id));
        }
    });
}

}

int main(int argc, char** argv)
{
    // Lives here for the whole run, as both callbacks below and the window's view refer to it.
    Gallery gallery;
    // Reads the argument only when the count is right and is empty otherwise. The test below
    // begins with the count too, so a short command line is turned away before `argv[2]` is
    // touched.
    std::string page = argc == 3 ? argv[1] : "";
    if (argc != 3 || (page != "components" && page != "shell" && page != "text" && page != "forms" && page != "buttons" && page != "overlays" && page != "palette" && page != "hints" && page != "chrome" && page != "lists" && page != "menus")
        || (std::string(argv[2]) != "light" && std::string(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: component_gallery components|shell|text|forms|buttons|overlays|palette|hints|chrome|lists|menus light|dark\n");
        return 2;
    }
    // The name has been checked by now, so exactly one page is chosen. "components" sets nothing,
    // as it is the page drawn by default.
    gallery.shell = page == "shell";
    gallery.chrome = page == "chrome";
    gallery.text = page == "text";
    gallery.forms = page == "forms";
    gallery.buttons = page == "buttons";
    gallery.lists = page == "lists";
    gallery.overlays = page == "overlays";
    gallery.menus = page == "menus";
    // One state serves both names; its presence chooses the page in `tree` and the window's size
    // in `launch`, and `hints` tells the two apart.
    if (page == "palette" || page == "hints") {
        gallery.palette.emplace();
        gallery.palette->hints = page == "hints";
    }
    gallery.mode = std::string(argv[2]) == "dark" ? theme::Mode::Dark : theme::Mode::Light;
    // The first callback sets the app up and the second gets the command lines. Its tests are
    // separate rather than a chain, so one line may meet several of them; the flags of the page
    // decide which apply, and a line that fits none writes nothing.
    return run_on_x11([&](App& app) { launch(app, gallery); }, [&gallery](App& app, std::string const& line) {
        if (line == "sync")
            say("sync");
        if (line == "menus" && gallery.menus && gallery.main)
            app.update_window(gallery.main->id, [&gallery](Window& window, App& app) { gallery_menus::report(gallery.menu, window, app); });
        if (line == "colours") {
            auto const& p = app.global<theme::Theme>().palette;
            auto rgb = [](Hsla colour) {
                auto c = colour.to_rgba();
                // Clamped before scaling, so a channel slightly outside 0 to 1 still fits two hex
                // digits. A value of 0.5 gives 127.5, which `lround` rounds away from zero to 128,
                // written as 80.
                auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
                return fmt::format("{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
            };
            say(fmt::format("colours bg={} surface={} fg={} border={}", rgb(p.bg), rgb(p.surface), rgb(p.fg), rgb(p.border)));
        }
        // "focus" is also a command of the overlays page; the test on `palette` keeps the two
        // answers apart.
        if (gallery.palette && gallery.main && (line == "palette" || line == "focus")) {
            app.update_window(gallery.main->id, [&](Window& window, App& app) {
                if (line == "focus") {
                    say("focus " + palette_gallery::palette_focus(*gallery.palette, window, app));
                    return;
                }
                gallery.palette->open = true;
                window.refresh();
                // Reported from the next frame rather than at once, since setting the flag draws
                // nothing by itself.
                window.on_next_frame([](Window&, App&) { say("palette open"); });
            });
        }
        if (line == "rules" && gallery.lists) {
            std::vector<std::string> rules;
            for (auto const& rule : gallery.list.rules)
                rules.push_back(fmt::format("{}:{}:{}", rule.column.view(), int(rule.test), rule.value.view()));
            // Tells the rules as the host stored them, with the test as the number of its enum
            // value; changing the order of that enum changes these lines.
            say("rules " + joined(rules, "|"));
        }
        if (line == "where sort" || line == "where filter") {
            // The corner that the canvas recorded in the last frame, cut to whole pixels. The
            // lists page has to have been drawn for the numbers to mean anything.
            auto const& b = line == "where sort" ? gallery.list.sort_at : gallery.list.filter_at;
            say(fmt::format("where {} {}", int(b.origin.x.value), int(b.origin.y.value)));
        }
        if (gallery.overlays && gallery.main)
            overlays_command(gallery, line, app);
        // Judges the last frame drawn, so a test that has just changed the window's size has to
        // wait for a new frame before asking.
        if (line == "labels" && gallery.main)
            app.update_window(gallery.main->id, [](Window& window, App&) { say(labels_shown(window) ? "labels shown" : "labels hidden"); });
        // Everything after the four characters of "set " is the text, spaces included, and nothing
        // at all empties the field. `field` exists on the text page alone.
        if (line.starts_with("set ") && gallery.field)
            app.update_entity(*gallery.field, [&](forms::text::TextInput& field, Context<forms::text::TextInput>& cx) { field.set_value(line.substr(4), cx); });
        if (line == "detail" && gallery.field) {
            auto const& field = app.read(*gallery.field);
            // Where the candidate window goes: the composition's start, else the caret.
            auto marked = field.model().marked_range();
            // Asks for the bounds of one position. While text is being composed that is the start
            // of the composition, so the candidate window would stay in place as the composition
            // grows.
            auto caret = field.caret_bounds(marked ? marked->start : field.selection().end);
            // Both numbers are -1 when there are no bounds for the position, which sets that case
            // apart from a caret at 0.
            float x = caret ? caret->origin.x.value : -1;
            float bottom = caret ? caret->origin.y.value + caret->size.height.value : -1;
            say(fmt::format("detail {} {} {} {} {} {}", field.model().composing() ? 1 : 0, field.model().undo_steps().size(), gallery.changes, x, bottom,
                app.read(*gallery.secret).text()));
        }
        // The two ends come before the text because the text may hold spaces; a reader can take
        // two numbers and treat the rest as the text.
        if (line == "state" && gallery.field) {
            auto const& field = app.read(*gallery.field);
            say(fmt::format("state {} {} {}", field.selection().start, field.selection().end, field.text()));
        } });
}
