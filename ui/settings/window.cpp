/*
 * Builds the settings window, fills its sections from the settings in force and writes changed
 * controls back. A request to open either raises the window whose handle the SettingsWindow global
 * holds or opens a new one, whose view is then subscribed to its text fields and to Current. Each
 * render reads the current settings afresh and builds the section whose id the view holds.
 * Switches and segmented controls write as soon as they change, while the author and Git fields
 * commit on Enter or on losing focus and number their commits to tell a newer one from an older.
 * Results return through weak handles, so a job that outlives the window changes nothing in it.
 */
#include "ui/settings/window.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/log.h"
#include "components/buttons/segmented.h"
#include "components/feedback/messages.h"
#include "components/forms/input.h"
#include "components/forms/switch.h"
#include "components/settings/appearance.h"
#include "components/settings/section.h"
#include "framework/app/async_context.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "platform/git/git.h"
#include "platform/settings/settings.h"
#include "platform/storage/folders.h"
#include "platform/user/user.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/run/window_options.h"
#include "ui/settings/autosave.h"
#include "ui/settings/current.h"
#include "ui/shell/shell.h"

namespace ulvo_ui::settings::window {

namespace {

using ivra::App;
using ivra::SharedString;
using ivra::Window;
using ulvo_ivra_component::forms::text::TextInput;
using ulvo_ivra_component::forms::text::TextInputEvent;
using ulvo_platform::AppKind;
using ulvo_platform::settings::Json;
namespace section = ulvo_ivra_component::settings::section;
using Icon = ulvo_ivra_component::primitives::icon::IconKind;

// Joins a section's id and label key with its icon; sections_of hands out only the info half. The
// string views point at literals, so a copied info stays valid after its row is gone.
struct SectionRow {
    SectionInfo info;
    Icon icon;
};

// The order of the pushes is the order the window lists. Each id must match a comparison in
// diagnostics_or_storage, because an id that matches none opens the general section there. has_git
// is a parameter since render derives it from the view's field and sections_of from the kind.
std::vector<SectionRow> section_rows(AppKind kind, bool has_git)
{
    std::vector<SectionRow> rows;
    rows.push_back({ { "general", "settings.general" }, Icon::Settings });
    // Compares the enumerator's number, so the row depends on the order of AppKind: 0 to 3 get
    // documents, 4 and above do not. Inserting or reordering kinds shifts which apps have it.
    if (std::uint8_t(kind) <= 3)
        rows.push_back({ { "documents", "settings.documents" }, Icon::FileText });
    if (has_git)
        rows.push_back({ { "git", "settings.git" }, Icon::GitBranch });
    rows.push_back({ { "storage", "settings.storage" }, Icon::HardDrive });
    rows.push_back({ { "diagnostics", "settings.diagnostics" }, Icon::Bug });
    return rows;
}

// Narrows the view from both ends and copies only once, at the end. " Ann Lee\n" becomes "Ann Lee"
// with the inner space kept, and text of nothing but blanks becomes the empty string.
std::string trimmed(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

ivra::ElementId id_of(char const* name)
{
    return ivra::ElementId::name(SharedString::from_static(name));
}

std::string input_text(ivra::Entity<TextInput> const& input, App& app)
{
    return app.read(input).text();
}

// Writes a shared key in the background; its outcome reaches `Current`.
void write_shared(std::string key, Json value, App& app)
{
    // Detached because the callers are event handlers that return without waiting. The nullopt
    // stands where commit_author passes a save ticket, so these writes carry no generation number.
    app.foreground_executor().spawn(set_setting(std::move(key), std::move(value), std::nullopt, app)).detach();
}

// Adapts a handler that needs no window to the callback form the switch takes. The id serves
// twice, for the switch itself and for the box around it, so callers need not call marked
// themselves.
ivra::ElementBox text_switch(char const* id, SharedString label, bool on, std::function<void(bool, App&)> change, Window& window, App& app)
{
    namespace sw = ulvo_ivra_component::forms::switch_;
    auto control = sw::Switch(id_of(id), on)
                       .accessible_label(label)
                       .on_change(std::make_shared<std::function<void(bool, Window&, App&)> const>(
                           [change = std::move(change)](bool state, Window&, App& app) { change(state, app); }))
                       .render(window, app);
    return marked(SharedString::from_static(id), ivra::into_element(std::move(control)));
}

// Updates stored_author only when the write reports true. After a refused write the old value
// stays, so committing the same text again is not skipped as unchanged. The parameters are taken
// by value because commit_author returns while this coroutine is still waiting; references would
// dangle.
ivra::Task<void> finish_author(ivra::Task<bool> written, std::shared_ptr<std::string> text, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    bool stored = co_await std::move(written);
    if (!stored || cx.app().expired())
        co_return;
    cx.update([&](App& app) {
        if (auto view = weak.upgrade())
            app.update_entity(*view, [&](SettingsView& state, auto&) { state.stored_author = *text; });
    });
}

// The shared state of one Git commit, kept off the coroutine frame's temporaries.
struct GitCommit {
    std::string text;
    // The number this commit drew from the view's counter. It equals the counter only until the
    // next commit draws one.
    std::uint64_t value { 0 };
    // The view's own counter, shared rather than copied, so later commits are visible here and the
    // counter lives on if the view goes first.
    Counter generation;
    // Starts as success, so git_job sets it only on failure. The job writes it and the view's step
    // reads it after awaiting the job, which is why no lock is needed.
    base::Result<void> outcome {};
};

// Runs on the background executor and so touches only the shared commit, not the app or the view.
// The check comes before the save, and a failure at any step returns with the reason in outcome,
// so a refused path never reaches the file.
ivra::Task<void> git_job(std::shared_ptr<GitCommit> commit)
{
    // Empty text skips the check and is saved as an empty string, which read_git_path returns just
    // as it does for an absent key. Clearing the field therefore needs no working Git.
    if (!commit->text.empty()) {
        auto checked = ulvo_platform::git::require(commit->text);
        if (!checked) {
            commit->outcome = checked.error();
            co_return;
        }
    }
    auto file = ulvo_platform::settings::path(AppKind::UlvoTree);
    if (!file) {
        commit->outcome = file.error();
        co_return;
    }
    // The ticket carries the live counter beside this commit's number, so the two can be compared
    // at the time of the save, after a check during which the user may have committed again.
    auto written = ulvo_platform::settings::save_key_if_current(*file, "git", Json(commit->text),
        ulvo_platform::settings::SaveTicket { commit->generation, commit->value });
    if (!written)
        commit->outcome = written.error();
}

ivra::Task<void> finish_git(std::shared_ptr<GitCommit> commit, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    // cx is passed on by copy, not moved: the same call also reads cx.background_executor(), and
    // C++ does not fix the order in which arguments are evaluated.
    return then_on_view(cx.background_executor().spawn(git_job(commit)), std::move(weak), cx, [commit](SettingsView& state, ivra::Context<SettingsView>& c) {
        // Only the newest commit may change the error on show. If commits 1 and 2 are both running
        // and 1 ends last, the counter reads 2, so the result of 1 is logged and dropped instead
        // of covering that of 2.
        if (state.git_generation->load() != commit->value) {
            LOG_INFO(LOG_TARGET, "settings: Git check {} was overtaken", commit->text);
            return;
        }
        if (!commit->outcome) {
            LOG_WARN(LOG_TARGET, "settings: Git setting refused: {}", commit->outcome.error().text());
            state.git_error = i18n::t(c.app(), "settings.git.bad", { { "path", commit->text }, { "error", commit->outcome.error().text() } });
        } else {
            // Removes the message an earlier refused path left behind.
            state.git_error.reset();
        }
        c.notify();
    });
}

ivra::Entity<TextInput> new_input(SharedString label, SharedString placeholder, std::string const& value, Window& window, App& app)
{
    auto input = app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
        TextInput field(window, cx);
        field.label(std::move(label));
        field.placeholder(std::move(placeholder));
        return field;
    });
    // The initial text is set here, before subscribe has attached any handler to the field, so
    // filling it cannot start a commit.
    app.update_entity(input, [&](TextInput& field, ivra::Context<TextInput>& cx) { field.set_value(value, cx); });
    return input;
}

// Gives the author field and stored_author the same text, which is how sync_author_input later
// recognises a field the user has not edited. Only UlvoTree gets a Git field, and from then on the
// presence of git_input decides whether the Git section exists.
SettingsView make_view(AppKind kind, Window& window, App& app)
{
    auto author = current(app).shared.author;
    SharedString placeholder;
    // The account name is only a hint in the field and does not enter stored_author. If it cannot
    // be read, the placeholder stays empty and the window opens all the same.
    if (auto name = ulvo_platform::user::full_name())
        placeholder = SharedString(*name);
    else
        LOG_WARN(LOG_TARGET, "settings: no account name: {}", name.error().text());
    SettingsView view(kind, app.new_focus_handle(), new_input(i18n::t(app, "settings.author"), placeholder, author, window, app));
    view.stored_author = author;
    if (kind == AppKind::UlvoTree) {
        auto path = read_git_path();
        std::string shown;
        if (path) {
            shown = *path;
        } else {
            // An unreadable setting does not stop the window: the field starts empty and the
            // reason is shown in the Git section until a commit replaces or clears it.
            LOG_ERROR(LOG_TARGET, "settings: the Git setting is unreadable: {}", path.error().text());
            view.git_error = i18n::t(app, "settings.unreadable", { { "error", path.error().text() } });
        }
        view.git_input = new_input(i18n::t(app, "settings.git.path"), {}, shown, window, app);
    }
    return view;
}

// The view's subscriptions, made once it is an entity: the fields' commits and the refill.
void subscribe(ivra::Entity<SettingsView> const& entity, App& app)
{
    app.update_entity(entity, [&](SettingsView& view, ivra::Context<SettingsView>& cx) {
        // Wraps a commit function as an event handler that ignores ordinary typing. Enter followed
        // by leaving the field calls the commit twice; both commit functions compare with the
        // stored text, so the second writes nothing once the first is through.
        auto commits = [](auto commit) {
            return [commit](SettingsView& state, ivra::Entity<TextInput>&, TextInputEvent const& event, ivra::Context<SettingsView>& c) {
                if (event == TextInputEvent::Submitted || event == TextInputEvent::Blurred)
                    commit(state, c);
            };
        };
        // The subscriptions are kept in the view, so they last as long as it does.
        view.subscriptions.push_back(cx.subscribe<TextInputEvent>(view.author_input, commits(&commit_author)));
        if (view.git_input)
            view.subscriptions.push_back(cx.subscribe<TextInputEvent>(*view.git_input, commits(&commit_git_path)));
        // Fires for a change to any setting in Current, not just the author; sync_author_input
        // sorts out whether there is anything to do.
        view.subscriptions.push_back(cx.observe_global<Current>([](SettingsView& state, ivra::Context<SettingsView>& c) { sync_author_input(state, c); }));
    });
}

ivra::ElementBox banner(SharedString id, SharedString message)
{
    using ulvo_ivra_component::feedback::messages::Banner;
    return marked(id, ivra::into_element(Banner(ivra::ElementId::name(id), std::move(message), ulvo_ivra_component::feedback::Tone::Danger)));
}

// Chooses the builder for whichever section is open, not only the two in its name. An unrecognised
// id falls through to the general section.
ivra::ElementBox diagnostics_or_storage(SettingsView& view, Window& window, ivra::Context<SettingsView>& cx)
{
    auto const& open = view.section;
    if (open == "git") {
        // git_section dereferences git_input without a test. The section is listed only when the
        // field exists, so getting here without it is a programming error rather than a user's
        // mistake.
        if (!view.git_input)
            base::fatal("the git section is UlvoTree's");
        return git_section(view, window, cx);
    }
    if (open == "storage")
        return storage::storage_section(view, window, cx);
    if (open == "documents")
        return documents_section(view, window, cx);
    if (open == "diagnostics")
        return diagnostics::diagnostics_section(view, window, cx);
    return general_section(view, window, cx);
}

}

// The app and the view are looked up after the wait, since either may have gone during it. step is
// a by-value parameter so that it, and whatever it captured, stays in the coroutine frame until
// the job is done.
ivra::Task<void> then_on_view(ivra::Task<void> job, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx, ViewStep step)
{
    co_await std::move(job);
    if (cx.app().expired())
        co_return;
    cx.update([&](App& app) {
        if (auto view = weak.upgrade())
            app.update_entity(*view, [&](SettingsView& state, ivra::Context<SettingsView>& c) { step(state, c); });
    });
}

ivra::ElementBox marked(SharedString id, ivra::ElementBox child, std::optional<SharedString> description)
{
    auto box = ivra::elements::div::div().id(ivra::ElementId::name(id)).role(ivra::a11y::Role::Group).a11y_author_id(id).style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
    });
    // The builder calls consume the box and return it, so the result has to be assigned back; the
    // loops in render that add banners follow the same pattern.
    if (description)
        box = std::move(box).a11y_description(std::move(*description));
    return ivra::into_element(std::move(box).child(std::move(child)));
}

// A text field of a settings row: laid out at its content's width it would be only as wide as the
// text it holds, so it takes a field's width, 16 rem, and no more than its row has.
ivra::ElementBox field_width(ivra::ElementBox field)
{
    auto box = ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.size.width = ivra::Length::rems(16);
        s.extras().max_size.width = ivra::Length::fraction(1);
    });
    return ivra::into_element(std::move(box).child(std::move(field)));
}

// There is no view to ask here, so the Git row follows from the kind alone. It agrees with render
// only because make_view creates git_input for exactly that kind; change both together.
std::vector<SectionInfo> sections_of(AppKind kind)
{
    std::vector<SectionInfo> out;
    for (auto const& row : section_rows(kind, kind == AppKind::UlvoTree))
        out.push_back(row.info);
    return out;
}

// kind matters only when a window is opened; one that is raised keeps the kind it was built with.
// The handle in the global may belong to a closed window, in which case the update fails and the
// code goes on to open a new one.
base::Result<ivra::WindowHandle<SettingsView>> build_settings_view(AppKind kind, App& app)
{
    if (app.has_global<SettingsWindow>()) {
        if (auto const& open = app.global<SettingsWindow>().handle) {
            auto raised = open->update(app, [](ivra::Entity<SettingsView>&, Window& window, App&) { window.activate_window(); });
            if (raised) {
                LOG_INFO(LOG_TARGET, "settings: the open window raised");
                return *open;
            }
            // A request from inside the settings window (its own Ctrl+,) finds it in the middle of
            // its update; it is there, so it is raised once that update is over.
            auto ids = app.windows();
            // NotFound alone does not prove the window is busy, so its id must also be among the
            // app's windows. If either test fails, the handle counts as stale.
            bool busy = raised.error().kind() == base::ErrorKind::NotFound
                && std::ranges::any_of(ids, [&](ivra::AnyWindowHandle const& any) { return any.id == open->id(); });
            if (busy) {
                LOG_INFO(LOG_TARGET, "settings: the open window raised");
                // The handle is copied into the closure because open refers into the global, which
                // may have been replaced by the time the deferred call runs.
                app.defer([handle = *open](App& app) {
                    (void)handle.update(app, [](ivra::Entity<SettingsView>&, Window& window, App&) { window.activate_window(); });
                });
                return *open;
            }
        }
    }
    auto options = run::window_options(kind, app, 720, 520);
    if (options.titlebar)
        options.titlebar->title = i18n::t(app, "settings.title");
    // The order matters: subscribing needs a finished entity, and the focus handle is read from
    // that entity. The view is made inside this callback because its text fields need the new
    // window.
    auto opened = app.open_window<SettingsView>(std::move(options), [kind](Window& window, App& app) {
        auto entity = app.new_entity<SettingsView>([&](auto&) { return make_view(kind, window, app); });
        subscribe(entity, app);
        window.focus(app.read(entity).focus_handle, app);
        return entity;
    });
    // Returns before the global is touched, so a failed opening records no handle and the next
    // request simply tries again.
    if (!opened) {
        LOG_ERROR(LOG_TARGET, "settings: the window did not open: {}", opened.error().text());
        return opened.error();
    }
    // The new window takes the appearance in force before its first draw.
    app.defer([handle = *opened](App& app) {
        (void)handle.update(app, [](ivra::Entity<SettingsView>&, Window& window, App& app) { window.appearance_changed(app); });
    });
    // Overwrites any handle left by a closed window, so the next request raises this one.
    app.default_global<SettingsWindow>().handle = *opened;
    return *opened;
}

// Starts the refresh on selection rather than in render, so redrawing does not measure or list
// again, while choosing the section anew does.
void SettingsView::select_section(SharedString id, ivra::Context<SettingsView>& cx)
{
    if (id == "diagnostics")
        diagnostics::refresh_parts(*this, cx);
    if (id == "storage")
        storage::refresh_storage(*this, cx);
    // The move comes last because the comparisons above still read id.
    section = std::move(id);
    cx.notify();
}

ivra::ElementBox SettingsView::render(Window& window, ivra::Context<SettingsView>& cx)
{
    auto& app = cx.app();
    auto const& settings = current(app);
    auto column = ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
    });
    // Banners are siblings of the scrolling content below, so they stay in sight while a section
    // scrolls.
    if (settings.read_error)
        column = std::move(column).child(banner(SharedString::from_static("settings-unreadable"), i18n::t(app, "settings.unreadable", { { "error", *settings.read_error } })));
    // The record is part of the banner's id, which keeps several banners apart when more than one
    // app's settings cannot be read.
    for (auto const& [record, error] : settings.unreadable)
        column = std::move(column).child(
            banner(SharedString(fmt::format("settings-app-unreadable-{}", record)), i18n::t(app, "settings.app_unreadable", { { "error", error } })));
    for (auto const& [record, error] : settings.unsaved)
        column = std::move(column).child(banner(SharedString(fmt::format("settings-unsaved-{}", record)), i18n::t(app, "settings.unsaved", { { "error", error } })));

    std::vector<section::SectionEntry> entries;
    // Asking git_input rather than the kind means the Git entry is offered only when git_section
    // has a field to draw.
    for (auto const& row : section_rows(app_kind, git_input.has_value()))
        entries.push_back({ SharedString(std::string(row.info.id)), i18n::t(app, row.info.label_key), row.icon });
    // This callback outlives the render that made it, so it holds a weak handle instead of this
    // and does nothing once the view is gone.
    auto select = std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([weak = cx.weak_entity()](SharedString const& id, Window&, App& app) {
        if (auto view = weak.upgrade())
            app.update_entity(*view, [&](SettingsView& state, ivra::Context<SettingsView>& c) { state.select_section(id, c); });
    });
    // Two things named section meet here: section:: is the namespace alias, while the bare
    // argument is the view's member holding the open id. Name lookup before :: passes over data
    // members.
    auto layout = marked(SharedString::from_static("settings"),
        ivra::into_element(section::SettingsLayout(id_of("settings"), std::move(entries), section, std::move(select)).child(diagnostics_or_storage(*this, window, cx))));
    auto content = ivra::elements::div::div()
                       .id(id_of("settings-content"))
                       .overflow_scroll()
                       .style([](ivra::StyleRefinement& s) {
                           s.flex_grow = 1;
                           // A flex item does not normally shrink below the height of its content.
                           // A minimum of 0 lets this box take just the space left in the column
                           // and scroll the rest.
                           s.min_size.height = ivra::Length::pixels(0);
                           s.padding.top = s.padding.bottom = s.padding.left = s.padding.right = ivra::DefiniteLength::rems(1.5f);
                       })
                       .child(std::move(layout));
    column = std::move(column).child(ivra::into_element(std::move(content)));
    auto shell = shell::Shell(i18n::t(app, "settings.title"), focus_handle).child(ivra::into_element(std::move(column)));
    // Added after the column, as the shell's last child, and only when there is a clear to
    // confirm.
    if (auto question = storage::storage_question(*this, window, cx))
        shell = std::move(shell).child(std::move(*question));
    return ivra::into_element(std::move(shell));
}

// The view is unnamed because nothing here is kept in it: values are read from the shared
// settings, and a change goes out through write_shared and is seen again through Current.
ivra::ElementBox general_section(SettingsView&, Window& window, ivra::Context<SettingsView>& cx)
{
    namespace appearance = ulvo_ivra_component::settings::appearance;
    namespace segmented = ulvo_ivra_component::buttons::segmented;
    using ulvo_platform::settings::Appearance;
    auto& app = cx.app();
    auto const& shared = current(app).shared;

    // The stored enum and the component's enum are separate types, so they are matched by name.
    // Any value other than Light or Dark shows as System.
    auto chosen = shared.appearance == Appearance::Light ? appearance::Appearance::Light
        : shared.appearance == Appearance::Dark          ? appearance::Appearance::Dark
                                                         : appearance::Appearance::System;
    auto theme = appearance::ThemeSelector(id_of("settings-appearance"), chosen)
                     .on_change(std::make_shared<std::function<void(appearance::Appearance, Window&, App&)> const>([](appearance::Appearance picked, Window&, App& app) {
                         static constexpr char const* NAMES[] = { "light", "dark", "system" };
                         // The picked enumerator's number indexes NAMES, so the array must keep
                         // that enum's order. The cap at 2 turns any larger number into "system"
                         // instead of reading past the end.
                         write_shared("appearance", Json(NAMES[std::min<std::size_t>(std::size_t(picked), 2)]), app);
                     }))
                     .render(window, app);

    auto text_setting = [](std::string key) {
        // The segment keys are the very strings that get stored: picking "zh-CN" writes "zh-CN".
        // key is captured by value because the callback runs long after this helper has returned.
        return segmented::change_callback([key](SharedString const& value, Window&, App& app) { write_shared(key, Json(value.to_string()), app); });
    };
    static constexpr char const* LANGUAGES[] = { "system", "en-US", "zh-CN" };
    // LANGUAGES must follow the order of the stored enum: 2 selects "zh-CN". The remainder keeps
    // the index inside the array, so a 3 would wrap to "system". The two language names are
    // literals, so they read the same whatever language the window is in.
    auto language = segmented::SegmentedControl(id_of("settings-language"), SharedString::from_static(LANGUAGES[std::size_t(shared.language) % 3]))
                        .segment(SharedString::from_static("system"), i18n::t(app, "settings.language.system").to_string())
                        .segment(SharedString::from_static("en-US"), "English")
                        .segment(SharedString::from_static("zh-CN"), "简体中文")
                        .on_change(text_setting("language"))
                        .render(window, app);
    // Here "system" comes first, unlike in NAMES above, because this array follows the stored
    // motion enum; 1 selects "reduce".
    static constexpr char const* MOTIONS[] = { "system", "reduce", "full" };
    auto motion = segmented::SegmentedControl(id_of("settings-motion"), SharedString::from_static(MOTIONS[std::size_t(shared.motion) % 3]))
                      .segment(SharedString::from_static("system"), i18n::t(app, "settings.motion.system").to_string())
                      .segment(SharedString::from_static("reduce"), i18n::t(app, "settings.motion.reduce").to_string())
                      .segment(SharedString::from_static("full"), i18n::t(app, "settings.motion.full").to_string())
                      .on_change(text_setting("motion"))
                      .render(window, app);

    using section::SettingsRow;
    // The first three controls are wrapped in marked here, while the switches come from
    // text_switch already wrapped. Wrapping those again would put the same id on two boxes.
    auto body = section::SettingsSection(i18n::t(app, "settings.general"))
                    .row(SettingsRow(i18n::t(app, "settings.appearance"), marked(SharedString::from_static("settings-appearance"), ivra::into_element(std::move(theme)))))
                    .row(SettingsRow(i18n::t(app, "settings.language"), marked(SharedString::from_static("settings-language"), ivra::into_element(std::move(language))))
                             .description(i18n::t(app, "settings.language.next")))
                    .row(SettingsRow(i18n::t(app, "settings.motion"), marked(SharedString::from_static("settings-motion"), ivra::into_element(std::move(motion)))))
                    .row(SettingsRow(i18n::t(app, "settings.updates"),
                        text_switch(
                            "settings-updates", i18n::t(app, "settings.updates"), shared.check_updates,
                            [](bool on, App& app) { write_shared("check_updates", Json(on), app); }, window, app))
                             .description(i18n::t(app, "settings.updates.hint")));
    // Asked at every render: the folder may appear while the window is open.
    if (ulvo_platform::storage::omarchy_theme_dir())
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(SettingsRow(i18n::t(app, "settings.omarchy"),
            text_switch(
                "settings-omarchy", i18n::t(app, "settings.omarchy"), shared.omarchy_sync, [](bool on, App& app) { write_shared("omarchy_sync", Json(on), app); }, window,
                app))));
    return ivra::into_element(std::move(body));
}

ivra::ElementBox documents_section(SettingsView& view, Window& window, ivra::Context<SettingsView>& cx)
{
    using section::SettingsRow;
    auto& app = cx.app();
    auto field = ulvo_ivra_component::forms::input::Input(view.author_input).render(window, app);
    // The global is tested first, and the && keeps autosave_enabled from being called without it;
    // the switch then shows as off.
    bool autosave_on = app.has_global<autosave::Autosave>() && autosave::autosave_enabled(app);
    return ivra::into_element(section::SettingsSection(i18n::t(app, "settings.documents"))
                                  .row(SettingsRow(i18n::t(app, "settings.author"), marked(SharedString::from_static("settings-author"), field_width(ivra::into_element(std::move(field)))))
                                           .description(i18n::t(app, "settings.author.hint")))
                                  .row(SettingsRow(i18n::t(app, "settings.autosave"),
                                      text_switch(
                                          "settings-autosave", i18n::t(app, "settings.autosave"), autosave_on, [](bool on, App& app) { autosave::set_autosave(on, app); },
                                          window, app))
                                           .description(i18n::t(app, "settings.autosave.hint"))));
}

// Requires git_input to be set, which diagnostics_or_storage checks before calling.
ivra::ElementBox git_section(SettingsView& view, Window& window, ivra::Context<SettingsView>& cx)
{
    using section::SettingsRow;
    auto& app = cx.app();
    auto field = ulvo_ivra_component::forms::input::Input(*view.git_input).invalid(view.git_error.has_value()).render(window, app);
    auto body = section::SettingsSection(i18n::t(app, "settings.git"))
                    .row(SettingsRow(i18n::t(app, "settings.git.path"), marked(SharedString::from_static("settings-git"), field_width(ivra::into_element(std::move(field)))))
                             .description(i18n::t(app, "settings.git.hint")));
    // git_error drives both the field's invalid mark and this row, so the two appear and vanish
    // together. The message is copied, as the next render needs it again.
    if (view.git_error)
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(banner(SharedString::from_static("settings-git-error"), *view.git_error)));
    return ivra::into_element(std::move(body));
}

void commit_author(SettingsView& view, ivra::Context<SettingsView>& cx)
{
    auto& app = cx.app();
    auto text = std::make_shared<std::string>(trimmed(input_text(view.author_input, app)));
    // fetch_add returns the old count, so adding 1 gives this commit's own number. It is drawn
    // even if the text turns out unchanged: when a first commit drew 1 and the user then restores
    // the old text, this draws 2, and the pending write's ticket falls behind the counter.
    auto value = view.author_generation->fetch_add(1) + 1;
    if (*text == view.stored_author)
        return;
    auto written = set_setting("author", Json(*text), ulvo_platform::settings::SaveTicket { view.author_generation, value }, app);
    app.foreground_executor().spawn(finish_author(std::move(written), text, cx.weak_entity(), app.to_async())).detach();
}

// Compares three texts so that an edit in progress is not overwritten. With "Ann" last seen and
// "Bo" now stored, a field still reading "Ann" becomes "Bo", while one reading "Anna" is left as
// it is.
void sync_author_input(SettingsView& view, ivra::Context<SettingsView>& cx)
{
    auto& app = cx.app();
    auto stored = current(app).shared.author;
    // Most often the change was to another setting, and the author is as last seen.
    if (stored == view.stored_author)
        return;
    // Also returns when Current shows this view's own commit before finish_author has run: the
    // field then already differs from stored_author, which finish_author brings up to date.
    if (trimmed(input_text(view.author_input, app)) != view.stored_author)
        return;
    app.update_entity(view.author_input, [&](TextInput& field, ivra::Context<TextInput>& c) { field.set_value(stored, c); });
    view.stored_author = std::move(stored);
}

// Reads the file itself rather than Current, and an error from either TRY goes straight to the
// caller. An absent key gives an empty string, but a value of another type is an error: a stored 5
// yields "settings: git cannot be 5".
base::Result<std::string> read_git_path()
{
    auto file = TRY(ulvo_platform::settings::path(AppKind::UlvoTree));
    auto object = TRY(ulvo_platform::settings::load(file));
    auto it = object.find("git");
    if (it == object.end())
        return std::string();
    if (!it->is_string())
        return base::Error::invalid_data(fmt::format("settings: git cannot be {}", it->dump()));
    return it->get<std::string>();
}

void commit_git_path(SettingsView& view, ivra::Context<SettingsView>& cx)
{
    auto& app = cx.app();
    auto commit = std::make_shared<GitCommit>();
    commit->text = trimmed(input_text(*view.git_input, app));
    // Drawn before the comparison below, so returning to the stored path still overtakes a check
    // that is running, and that check's late error is not shown.
    commit->value = view.git_generation->fetch_add(1) + 1;
    commit->generation = view.git_generation;
    // A setting that cannot be read does not count as equal, so the commit goes on to the check
    // and the save. When the texts match, nothing is written, but an error about a rejected path
    // is cleared because the field again shows the stored one.
    if (auto stored = read_git_path(); stored && *stored == commit->text) {
        view.git_error.reset();
        cx.notify();
        return;
    }
    app.foreground_executor().spawn(finish_git(commit, cx.weak_entity(), app.to_async())).detach();
}

}

namespace ulvo_ui::run {

void on_open_settings(ulvo_platform::AppKind kind, ivra::App& app)
{
    // The result is dropped because build_settings_view has already logged a failure and an action
    // handler has no one to return it to.
    app.on_action<office::OpenSettings>([kind](office::OpenSettings const&, ivra::App& app) { (void)settings::window::build_settings_view(kind, app); });
}

}
