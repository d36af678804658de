/*
 * Draws the diagnostics section of the settings window and carries out its export. Listing the log
 * sources, building the report and writing it run as background jobs, which leave their results in
 * a shared struct for a callback on the view to pick up. A refresh puts either the list or a
 * failure in `view.parts`; the drawn lines and the export both read it there, so an export needs a
 * listing that succeeded. The export goes from the save panel's answer through `export_text` and
 * `write_export` to `export_finished`, which leaves the banner's tone and text in the view.
 */
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

#include <sys/stat.h>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/feedback/messages.h"
#include "components/forms/switch.h"
#include "components/settings/section.h"
#include "components/theme/theme.h"
#include "framework/app/async_context.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "platform/storage/folders.h"
#include "platform/storage/temp_file.h"
#include "platform/user/user.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/window.h"

// The diagnostics section: what an export would hold, and the export through the save panel.
namespace ulvo_ui::settings::diagnostics {

namespace {

namespace fs = std::filesystem;
using ivra::App;
using ivra::SharedString;
using ivra::Window;
using ulvo_platform::diagnostics::LogSource;
using window::SettingsView;
using Tone = ulvo_ivra_component::feedback::Tone;

// Shared by the background job, which fills `parts`, and the view callback, which reads it once
// the job is done.
struct Listing {
    ulvo_platform::AppKind kind;
    base::Result<std::vector<LogSource>> parts { std::vector<LogSource> {} };
};

ivra::Task<void> list_job(std::shared_ptr<Listing> listing)
{
    listing->parts = ulvo_platform::diagnostics::log_sources(listing->kind);
    co_return;
}

ivra::Task<void> list(std::shared_ptr<Listing> listing, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    // The lambda holds its own reference to `listing`, so the result is still there when the
    // callback runs. The list is moved out, which leaves `listing` spent afterwards.
    return window::then_on_view(cx.background_executor().spawn(list_job(listing)), std::move(weak), cx, [listing](SettingsView& state, ivra::Context<SettingsView>& c) {
        if (listing->parts)
            state.parts = std::move(*listing->parts);
        else
            state.parts = window::Failed { listing->parts.error().text() };
        c.notify();
    });
}

// One export, from the panel's answer to the written file.
struct Export {
    ulvo_platform::AppKind kind;
    std::vector<LogSource> parts;
    bool redact { true };
    // Empty until the save panel has answered; it has to be set before `export_job` is spawned.
    fs::path destination;
    base::Result<void> outcome {};
};

ivra::Task<void> export_job(std::shared_ptr<Export> job)
{
    // The inner function gives TRY something to return from: a failed `export_text` ends up in
    // `outcome` instead of leaving the coroutine, and nothing is written then.
    job->outcome = [&]() -> base::Result<void> {
        auto text = TRY(export_text(job->kind, job->parts, job->redact));
        return write_export(job->destination, text);
    }();
    co_return;
}

ivra::Task<void> run_export(std::shared_ptr<Export> job, ivra::PromptAnswer<base::NewPathAnswer> answer, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    auto chosen = co_await std::move(answer);
    // The answer has two layers: the outer one fails when the panel itself failed, the inner one
    // is empty when the user cancelled. Only past both checks is the double dereference below
    // valid.
    if (!chosen) {
        LOG_ERROR(LOG_TARGET, "settings: the save panel failed: {}", chosen.error().text());
        co_return;
    }
    if (!*chosen) {
        LOG_INFO(LOG_TARGET, "settings: diagnostics export cancelled");
        co_return;
    }
    job->destination = **chosen;
    // The job and the callback share `job`, so `destination` and `redact` are still the values of
    // this export when it is reported, whatever the view holds by then.
    auto written = window::then_on_view(cx.background_executor().spawn(export_job(job)), std::move(weak), cx, [job](SettingsView& state, ivra::Context<SettingsView>& c) {
        export_finished(state, job->destination, job->redact, job->outcome, c);
    });
    co_await std::move(written);
}

// Picks the folder the save panel opens in: Documents in the home folder if it exists, then
// TMPDIR, then /tmp.
fs::path offered_folder()
{
    if (auto home = ulvo_platform::storage::home_dir()) {
        // With an error code `is_directory` does not throw; a folder that cannot be examined
        // counts as absent and the next choice is tried.
        std::error_code failed;
        if (fs::is_directory(*home / "Documents", failed))
            return *home / "Documents";
    }
    // A TMPDIR that is set but empty is treated like one that is not set.
    if (char const* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        return tmp;
    return "/tmp";
}

// Draws one line for each part, or a single line for an empty list or a failure. While the view
// holds neither a list nor a failure, the column stays empty.
ivra::ElementBox parts_lines(SettingsView const& view, App& app)
{
    auto const& theme = app.global<ulvo_ivra_component::theme::Theme>();
    auto column = ivra::elements::div::div().style([&](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        // At a text scale of 1 this is 0.75 rem, and it grows in step with the scale.
        s.text().font_size = ivra::AbsoluteLength::rems(12.0f / 16.0f * theme.text_scale);
    });
    // Gathers the same lines as plain text, parted by newlines, to go with the mark on the column.
    std::string heard;
    auto line = [&](SharedString text) {
        // Has to come before the next statement, which moves `text` away.
        heard += (heard.empty() ? "" : "\n") + text.to_string();
        column = std::move(column).child(ivra::into_element(ivra::elements::text::Text { std::move(text) }));
    };
    if (auto const* parts = std::get_if<std::vector<LogSource>>(&view.parts)) {
        if (parts->empty())
            line(i18n::t(app, "settings.diagnostics.none"));
        for (auto const& part : *parts)
            line(part_label(part, app));
    } else if (auto const* failed = std::get_if<window::Failed>(&view.parts)) {
        line(i18n::t(app, "settings.diagnostics.failed", { { "error", failed->message } }));
    }
    return window::marked(SharedString::from_static("settings-parts"), ivra::into_element(std::move(column)), SharedString(heard));
}

}

void refresh_parts(SettingsView& view, ivra::Context<SettingsView>& cx)
{
    // Shared ownership is needed because the detached task goes on after this function has
    // returned.
    auto listing = std::make_shared<Listing>();
    listing->kind = view.app_kind;
    cx.app().foreground_executor().spawn(list(listing, cx.weak_entity(), cx.app().to_async())).detach();
}

SharedString part_label(LogSource const& part, App& app)
{
    auto file = part.path.filename().string();
    auto name = file == "ulvo.log" ? i18n::t(app, "settings.diagnostics.log") : i18n::t(app, "settings.diagnostics.crash", { { "name", file } });
    // Rounds up to whole kilobytes: 1 and 1024 both give 1, 1025 gives 2, and 0 stays 0. The
    // figure is the part's `limit`, not a size read from the file here.
    auto size = fmt::format("{} KB", part.limit / 1024 + (part.limit % 1024 != 0));
    return i18n::t(app, "settings.diagnostics.size", { { "name", name.to_string() }, { "size", size } });
}

void start_export(SettingsView& view, ivra::Context<SettingsView>& cx)
{
    // Without a finished listing there is nothing to export, and the call does nothing.
    auto const* parts = std::get_if<std::vector<LogSource>>(&view.parts);
    if (!parts)
        return;
    auto& app = cx.app();
    auto job = std::make_shared<Export>();
    job->kind = view.app_kind;
    // A copy, because a refresh may replace the view's list while the save panel is still open.
    job->parts = *parts;
    // The view stores the opposite of what the export asks for. The value is taken now, so turning
    // the switch while the panel is open does not change this export.
    job->redact = !view.keep_details;
    auto answer = app.prompt_for_new_path(offered_folder(), fmt::format("{}-diagnostics.txt", ulvo_platform::display_name(view.app_kind)));
    app.foreground_executor().spawn(run_export(job, std::move(answer), cx.weak_entity(), app.to_async())).detach();
}

// Reports the end of an export that got as far as writing. A cancelled or failed panel does not
// come here, so an earlier status stays in place then.
void export_finished(SettingsView& view, fs::path const& destination, bool redacted, base::Result<void> const& outcome, ivra::Context<SettingsView>& cx)
{
    auto& app = cx.app();
    if (outcome) {
        LOG_INFO(LOG_TARGET, "settings: diagnostics exported, redacted {}", redacted);
        view.export_status = window::ExportStatus { Tone::Success, i18n::t(app, "settings.diagnostics.saved", { { "path", destination.string() } }) };
    } else {
        view.export_status = window::ExportStatus { Tone::Danger, i18n::t(app, "settings.diagnostics.failed", { { "error", outcome.error().text() } }) };
    }
    cx.notify();
}

base::Result<std::string> export_text(ulvo_platform::AppKind kind, std::vector<LogSource> const& parts, bool redact)
{
    // Stays empty when nothing is to be redacted; the names are not even read in that case.
    std::optional<std::vector<std::string>> names;
    // All or nothing: an export that keeps the names because they could not be read is no
    // redacted export.
    if (redact)
        names = TRY(ulvo_platform::user::names());
    return ulvo_platform::diagnostics::report(kind, parts, names);
}

// Writes to a temporary file first and puts it in the target's place as the last step, so an error
// before that leaves an existing target as it was.
base::Result<void> write_export(fs::path const& target, std::string_view text)
{
    auto folder = target.parent_path();
    // A bare name such as "report.txt" has no parent path; the current folder stands in for it.
    if (folder.empty())
        folder = ".";
    // Made in the target's own folder, because a rename does not work across file systems.
    auto temporary = TRY(ulvo_platform::storage::TempFile::create_in(folder));
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0) {
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type:
        // 0100644 becomes 0644.
        if (::fchmod(temporary.fd(), existing.st_mode & 07777) != 0)
            return base::Error::from_errno(errno, fmt::format("cannot keep the mode of {}", target.string()));
    } else if (errno != ENOENT) {
        // A target that does not exist is the normal case and leaves the temporary's own mode. Any
        // other error ends the export before text is written.
        return base::Error::from_errno(errno, fmt::format("cannot examine {}", target.string()));
    }
    TRY(temporary.write_all(text));
    // The data is synced before the file takes the target's name; the other way round, a crash
    // could leave that name on incomplete contents.
    TRY(temporary.sync());
    return temporary.persist(target);
}

ivra::ElementBox diagnostics_section(SettingsView& view, Window& window, ivra::Context<SettingsView>& cx)
{
    using ulvo_ivra_component::settings::section::SettingsRow;
    namespace sw = ulvo_ivra_component::forms::switch_;
    using ulvo_ivra_component::buttons::ButtonVariant;
    using ulvo_ivra_component::buttons::button::Button;
    auto& app = cx.app();
    // The callbacks hold the view weakly: they do not keep it alive, and do nothing once it is
    // gone.
    auto weak = cx.weak_entity();
    auto redact_label = i18n::t(app, "settings.diagnostics.redact");
    // The switch shows the reverse of `keep_details`: on means redacted, so the value is negated
    // here and again when it changes.
    auto redact = sw::Switch(ivra::ElementId::name(SharedString::from_static("settings-redact")), !view.keep_details)
                      .accessible_label(redact_label)
                      .on_change(std::make_shared<std::function<void(bool, Window&, App&)> const>([weak](bool on, Window&, App& app) {
                          if (auto view = weak.upgrade())
                              app.update_entity(*view, [&](SettingsView& state, ivra::Context<SettingsView>& c) {
                                  state.keep_details = !on;
                                  c.notify();
                              });
                      }))
                      .render(window, app);
    auto const* parts = std::get_if<std::vector<LogSource>>(&view.parts);
    auto export_label = i18n::t(app, "settings.diagnostics.export");
    auto button = Button(ivra::ElementId::name(SharedString::from_static("settings-export")), export_label, ButtonVariant::Primary)
                      .disabled(!parts || parts->empty())
                      .on_click(ulvo_ivra_component::buttons::click_callback([weak](ivra::elements::div::ClickEvent const&, Window&, App& app) {
                          if (auto view = weak.upgrade())
                              app.update_entity(*view, [](SettingsView& state, ivra::Context<SettingsView>& c) { start_export(state, c); });
                      }))
                      .render(window, app);
    auto body = ulvo_ivra_component::settings::section::SettingsSection(i18n::t(app, "settings.diagnostics"))
                    .row(SettingsRow(i18n::t(app, "settings.diagnostics.included"), parts_lines(view, app)))
                    .row(SettingsRow(redact_label, window::marked(SharedString::from_static("settings-redact"), ivra::into_element(std::move(redact)))))
                    .row(SettingsRow(export_label, window::marked(SharedString::from_static("settings-export"), ivra::into_element(std::move(button)))));
    if (view.export_status) {
        using ulvo_ivra_component::feedback::messages::Banner;
        auto id = SharedString::from_static("settings-export-status");
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(window::marked(id, ivra::into_element(Banner(ivra::ElementId::name(id), view.export_status->message, view.export_status->tone)))));
    }
    return ivra::into_element(std::move(body));
}

}
