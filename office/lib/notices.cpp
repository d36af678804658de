/*
 * Turns message keys into text and brings it to the window root's notice stack. The functions
 * build on one another: an engine error picks its key and goes to show_notice, which logs and
 * passes on to push_notice, where the weak root is upgraded. Text is moved along this path, so
 * each step reads what it needs before handing it on.
 */
#include "office/lib/notices.h"

#include <utility>

#include "base/log.h"
#include "framework/app/app.h"
#include "ui/shell/root.h"

namespace ulvo_office {

namespace {

void log_notice(ivra_shared_string::SharedString const& text)
{
    LOG_WARN(TARGET, "{}: {}", PROGRAM, text.view());
}

}

ivra_shared_string::SharedString t(ivra::App& app, std::string_view key, ulvo_ui::i18n::Args const& args)
{
    return ulvo_ui::i18n::t(app, key, args);
}

void push_notice(Office const& office, ivra_shared_string::SharedString text, Tone tone, ivra::App& app)
{
    auto root = office.root.upgrade();
    if (!root)
        return;
    app.update_entity(*root, [&](ulvo_ui::shell::root::Root& state, ivra::Context<ulvo_ui::shell::root::Root>& cx) {
        ulvo_ui::shell::root::notify(state, std::move(text), tone, cx.app());
    });
}

void show_notice(Office const& office, ivra_shared_string::SharedString text, Tone tone, ivra::App& app)
{
    // Logged first, because the next line moves the text away.
    log_notice(text);
    push_notice(office, std::move(text), tone, app);
}

void show_open_notice(Office const& office, ivra_shared_string::SharedString text, std::filesystem::path path, ivra::App& app)
{
    LOG_INFO(TARGET, "{}: {}", PROGRAM, text.view());
    auto root = office.root.upgrade();
    if (!root)
        return;
    app.update_entity(*root, [&](ulvo_ui::shell::root::Root& state, ivra::Context<ulvo_ui::shell::root::Root>& cx) {
        state.show_output(std::move(text), Tone::Success, std::move(path), cx);
    });
}

void show_engine_error(Office const& office, std::string_view text, ivra::App& app)
{
    // The text "disk full" fills {error} of the second key; an empty text takes the first key,
    // which has no placeholder.
    auto shown = text.empty() ? t(app, "office.error.engine.none") : t(app, "office.error.engine", { { "error", text } });
    show_notice(office, std::move(shown), Tone::Danger, app);
}

void show_engine_error(Office const& office, base::Error const& error, ivra::App& app)
{
    // A named local keeps the characters alive while the view is used.
    auto text = error.text();
    show_engine_error(office, std::string_view(text), app);
}

Tab* gated_tab(Office& office, ivra::App& app)
{
    if (auto* tab = office.active_tab())
        return tab;
    // A caller that gets null just returns: the user has been told here.
    show_notice(office, t(app, "command.blocked.no_document"), Tone::Warning, app);
    return nullptr;
}

}
