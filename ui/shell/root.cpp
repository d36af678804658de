/*
 * Runs the root view of an app window: it hears the window's actions, draws the page with the
 * toasts and the palette, and starts other programs. A palette choice goes through confirm to
 * dispatch_command, while an action that reaches the root's listeners ends in run_palette_command,
 * switch_app or toggle_palette. Work that may block runs on the background executor with its own
 * copy of the Starter, and its outcome returns through a weak handle, so a task that outlives the
 * root finds nothing to update. Notices go through push onto one Toaster, an entity of its own
 * that the root observes.
 */
#include "ui/shell/root.h"

#include <algorithm>
#include <cctype>

#include "base/log.h"
#include "components/primitives/layer.h"
#include "framework/app/async_context.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "platform/apps/apps.h"
#include "ui/commands/actions.h"
#include "ui/commands/menus.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/shell.h"
#include "ui/updates/updates.h"

namespace ulvo_ui::shell::root {

namespace fs = std::filesystem;
using ulvo_ivra_component::feedback::toast::Toast;
using ulvo_platform::AppKind;

namespace {

// Compares without regard to case: "Report.PDF" has the extension ".PDF", which is lowered to
// ".pdf" and counts. A file named just ".pdf" has no extension by the rules of std::filesystem, so
// it does not.
bool is_pdf(fs::path const& path)
{
    auto extension = path.extension().string();
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 become where char is signed.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".pdf";
}

// Hands out a copy, so a task can carry it to the background and need not read the app's globals
// there. A Starter set as a global wins over the platform's.
Starter starter_of(ivra::App& app)
{
    return app.has_global<Starter>() ? app.global<Starter>() : Starter::platform();
}

void push(ivra::Entity<Toaster> const& toaster, Toast toast, ivra::App& app)
{
    app.update_entity(toaster, [&](Toaster& stack, ivra::Context<Toaster>& cx) { stack.push(std::move(toast), cx); });
}

// Leaves the toast without an action; show_output adds one to what it gets from here.
Toast notice(ivra::SharedString message, Tone tone)
{
    Toast toast;
    toast.duration = std::chrono::duration_cast<ivra::platform::Duration>(NOTICE_TIME);
    toast.message = std::move(message);
    toast.tone = tone;
    return toast;
}

// A listener on the root for an action that reached it, in the bubble phase only.
template<typename A>
void listen(ivra::elements::div::Div& root, ivra::WeakEntity<Root> weak, std::function<void(Root&, ivra::Window&, ivra::Context<Root>&)> handle)
{
    // The listener holds the root weakly and looks it up at each action, so a listener that is
    // still around after the root has gone does nothing.
    root.interactivity().reactions().action_listeners.emplace_back(ivra::type_id<A>(),
        std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
            [weak = std::move(weak), handle = std::move(handle)](ivra::Action const& action, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                // Checked before the phase, so a listener filed under the wrong type stops the
                // program whichever phase it is called in.
                if (action.type_id() != ivra::type_id<A>())
                    base::fatal("a root listener is handed actions of its own type");
                // Without this, an action handed over in another phase as well would be handled
                // more than once.
                if (phase != ivra::DispatchPhase::Bubble)
                    return;
                auto root = weak.upgrade();
                if (!root)
                    return;
                app.update_entity(*root, [&](Root& state, ivra::Context<Root>& cx) { handle(state, window, cx); });
            }));
}

// The listener keeps `id` as a view and outlives this call, so the text must live as long as the
// listener does. The string literals passed in Root::render meet that.
template<typename A>
void record(ivra::elements::div::Div& root, ivra::WeakEntity<Root> const& weak, std::string_view id)
{
    listen<A>(root, weak, [id](Root& state, ivra::Window&, ivra::Context<Root>& cx) { run_palette_command(state, id, cx); });
}

// Unlike record, this asks for no document and leaves the recent list alone: switching to another
// app is not one of the window's file commands.
template<typename A>
void switcher(ivra::elements::div::Div& root, ivra::WeakEntity<Root> const& weak, AppKind kind)
{
    listen<A>(root, weak, [kind](Root&, ivra::Window&, ivra::Context<Root>& cx) { switch_app(kind, cx); });
}

// Coroutines of their own, taking their values by copy: the background runs them after the
// caller's frame has moved on.
ivra::Task<base::Result<void>> open_task(fs::path path, Starter starter)
{
    co_return open_produced(path, starter);
}

// The empty argument list starts the app without a file, where open_produced passes one path.
ivra::Task<base::Result<void>> launch_task(AppKind kind, Starter starter)
{
    co_return starter.launch(kind, {});
}

// Shows every check's result on the root's stack while the stack lives.
void hear_update_checks(ivra::Entity<updates::Updates> const& updates, ivra::Entity<Toaster> const& toaster, AppKind kind, ivra::App& app)
{
    // The subscription is detached below and outlives this call. Its weak handle does not keep the
    // stack alive, and returning false once the stack is gone ends the listening.
    auto callback = [weak = toaster.downgrade(), kind](void const* event, ivra::App& app) {
        auto stack = weak.upgrade();
        if (!stack)
            return false;
        // The event arrives untyped; the cast relies on the listener being registered below under
        // the type id of UpdatesEvent.
        auto const& ended = *static_cast<updates::UpdatesEvent const*>(event);
        if (ended.error)
            push(*stack, notice(i18n::t(app, "updates.failed", { { "error", *ended.error } }), Tone::Danger), app);
        else
            push(*stack, notice(i18n::t(app, "updates.latest", { { "app", ulvo_platform::display_name(kind) }, { "version", updates::BUILD_VERSION } }), Tone::Success),
                app);
        return true;
    };
    app.subscribe_event(updates.entity_id(), ivra::EventListener { ivra::type_id<updates::UpdatesEvent>(), std::move(callback) }).detach();
}

}

Starter Starter::platform()
{
    return Starter { ulvo_platform::apps::is_installed, ulvo_platform::apps::launch, ulvo_platform::apps::open_output };
}

base::Result<void> open_produced(fs::path const& path, Starter const& starter)
{
    // is_installed is asked only about a PDF. A PDF without the app to show it falls through to
    // the desktop's opener, like a file of another kind.
    if (is_pdf(path) && starter.is_installed(AppKind::UlvoPdf)) {
        std::error_code error;
        // The started program may read a relative path against another working directory. From
        // /work, "out/a.pdf" is passed on as "/work/out/a.pdf". The overload with an error_code
        // lets a failure return as a Result instead of an exception.
        auto whole = fs::absolute(path, error);
        if (error)
            return base::Error::from_errno(error.value(), path.string());
        return starter.launch(AppKind::UlvoPdf, { whole.string() });
    }
    return starter.open_output(path);
}

// Updates the toaster and not the root, so code that is already inside an update of the root, such
// as report_blocked, can call it with the Root it holds.
void notify(Root& root, ivra::SharedString message, Tone tone, ivra::App& app)
{
    push(root.toaster, notice(std::move(message), tone), app);
}

// The order of steps matters: the menus are built from `commands` before the list is moved into
// the root, and the toaster must exist before the update listener and the root that share it.
ivra::Entity<Root> Root::create(AppKind kind, std::optional<ivra::AnyView> page, bool has_document, std::vector<commands::Command> commands,
    std::vector<ivra::Menu> extra, ivra::Window& window, ivra::App& app)
{
    commands::install_menus(commands::app_menus(kind, commands, has_document, std::move(extra), app), app);
    auto focus = app.new_focus_handle();
    if (!has_document)
        window.focus(focus, app);
    auto toaster = app.new_entity<Toaster>([](auto&) { return Toaster {}; });
    if (app.has_global<updates::GlobalUpdates>()) {
        hear_update_checks(app.global<updates::GlobalUpdates>().entity, toaster, kind, app);
        if (auto failure = updates::take_failure_note(app)) {
            auto message = i18n::t(app, "updates.failed", { { "error", *failure } });
            // Deferred because no root observes the toaster yet at this point. The text is
            // translated now and carried by copy, and the notice lapses if the stack is gone by
            // then.
            app.defer([weak = toaster.downgrade(), message](ivra::App& app) {
                if (auto stack = weak.upgrade())
                    push(*stack, notice(message, Tone::Danger), app);
            });
        }
    }
    auto root = app.new_entity<Root>([&](auto&) {
        // Filled by position, so the values must follow the order of Root's fields. The two flags
        // near the end are palette_open, then has_document; swapped, they would still compile.
        return Root { {}, focus, {}, toaster, std::move(commands), std::move(page), false, has_document, kind };
    });
    // The root draws the toasts: one pushed while nothing else redraws the window (a check's answer,
    // a notice from a task) shows at once, not at whatever frame something else asks for next.
    app.observe_detached(toaster, root.entity_id());
    return root;
}

// Builds the tree and its listeners afresh on each call, so a change to a field shows once
// cx.notify has brought another render.
ivra::ElementBox Root::render(ivra::Window& window, ivra::Context<Root>& cx)
{
    auto weak = cx.weak_entity();
    auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).key_context("office");
    record<office::New>(root, weak, "file.new");
    record<office::Open>(root, weak, "file.open");
    // Save is heard only where the window's own commands list it; the other file actions below and
    // above are heard whatever the list holds.
    if (std::ranges::any_of(commands, [](auto const& command) { return command.id == "file.save"; }))
        record<office::Save>(root, weak, "file.save");
    record<office::SaveAs>(root, weak, "file.save_as");
    record<office::Export>(root, weak, "file.export");
    record<office::Print>(root, weak, "file.print");
    switcher<apps::OpenUlvoDoc>(root, weak, AppKind::UlvoDoc);
    switcher<apps::OpenUlvoTable>(root, weak, AppKind::UlvoTable);
    switcher<apps::OpenUlvoShow>(root, weak, AppKind::UlvoShow);
    switcher<apps::OpenUlvoPdf>(root, weak, AppKind::UlvoPdf);
    switcher<apps::OpenUlvoMail>(root, weak, AppKind::UlvoMail);
    switcher<apps::OpenUlvoTree>(root, weak, AppKind::UlvoTree);
    switcher<apps::OpenUlvoMark>(root, weak, AppKind::UlvoMark);
    switcher<apps::OpenUlvoAgent>(root, weak, AppKind::UlvoAgent);
    listen<office::ToggleCommandPalette>(root, weak, [](Root& state, ivra::Window& window, ivra::Context<Root>& cx) { state.toggle_palette(window, cx); });

    // Without a page the root draws a bare Shell titled with the app's name. It gets the root's
    // focus handle, the one create focuses when there is no document.
    if (page)
        root = std::move(root).child(ivra::into_element(*page));
    else
        root = std::move(root).child(ivra::into_element(Shell(ivra::SharedString(std::string(ulvo_platform::display_name(kind))), focus).chrome()));
    auto toasts = ulvo_ivra_component::feedback::toast::ToastViewport(ivra::ElementId::name(ivra::SharedString::from_static("toast-viewport")), toaster);
    root = std::move(root).child(ivra::into_element(
        ulvo_ivra_component::primitives::layer::raised_layer(ivra::ElementId::name(ivra::SharedString::from_static("toasts")), ivra::into_element(std::move(toasts)))));
    if (palette_open)
        root = std::move(root).child(ivra::into_element(ulvo_ivra_component::primitives::layer::raised_layer(
            ivra::ElementId::name(ivra::SharedString::from_static("palette")), palette(window, cx))));
    return ivra::ElementBox::make(std::move(root));
}

ivra::ElementBox Root::palette(ivra::Window&, ivra::Context<Root>& cx)
{
    namespace kinds = ulvo_ivra_component::navigation::palette;
    auto weak = cx.weak_entity();
    // The palette closes by being left out of the tree: the flag falls, and the notify brings a
    // render that no longer adds it.
    auto dismiss = kinds::close_callback([weak](ivra::Window&, ivra::App& app) {
        if (auto root = weak.upgrade())
            app.update_entity(*root, [](Root& state, ivra::Context<Root>& cx) {
                state.palette_open = false;
                cx.notify();
            });
    });
    auto pick = kinds::pick_callback([weak](ivra::SharedString const& id, ivra::Window& window, ivra::App& app) {
        if (auto root = weak.upgrade())
            app.update_entity(*root, [&](Root& state, ivra::Context<Root>& cx) { state.confirm(id.view(), window, cx); });
    });
    return ivra::into_element(kinds::CommandPalette(ivra::ElementId::name(ivra::SharedString::from_static("command-palette")), std::move(dismiss))
                                  .group(i18n::t(cx.app(), "palette.group.file"), palette_entries(commands, cx.app()))
                                  .recent(recent)
                                  .on_pick(std::move(pick)));
}

std::vector<ulvo_ivra_component::navigation::palette::PaletteEntry> palette_entries(std::span<commands::Command const> commands, ivra::App& app)
{
    std::vector<ulvo_ivra_component::navigation::palette::PaletteEntry> entries;
    // The id and keys are copied into strings of their own, so the entries do not lean on the span
    // after the call. An empty list of commands gives an empty group.
    for (auto const& command : commands)
        entries.push_back({ ivra::SharedString(std::string(command.id)), commands::command_label(command, app), ivra::SharedString(std::string(command.keys)), std::nullopt });
    return entries;
}

void Root::show_output(ivra::SharedString message, Tone tone, fs::path path, ivra::Context<Root>& cx)
{
    auto toast = notice(std::move(message), tone);
    // The button may be pressed long after this call, so its callback keeps its own copy of the
    // path and a weak handle. Pressed after the root has gone, it does nothing.
    toast.action = std::pair { i18n::t(cx.app(), "toast.open"),
        std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([weak = cx.weak_entity(), path](ivra::Window&, ivra::App& app) {
            if (auto root = weak.upgrade())
                app.update_entity(*root, [&](Root& state, ivra::Context<Root>& cx) { state.open_output(path, cx); });
        }) };
    push(toaster, std::move(toast), cx.app());
}

void Root::open_output(fs::path path, ivra::Context<Root>& cx)
{
    auto async = cx->to_async();
    // The lambda captures nothing on purpose. Captures would live in the lambda object, which is
    // gone when open_output returns, while parameters taken by value are kept in the coroutine's
    // frame across the co_await.
    auto task = [](ivra::WeakEntity<Root> weak, fs::path path, Starter starter, ivra::AsyncContext cx) -> ivra::Task<void> {
        auto opened = co_await cx.background_executor().spawn(open_task(path, starter));
        if (opened)
            co_return;
        // Logged before the root is looked up, so a failure leaves a trace even when there is no
        // root left to show it. Success says nothing.
        LOG_ERROR(TARGET, "apps: the output did not open: {}", opened.error().text());
        (void)cx.update_entity(weak, [&](Root& root, ivra::Context<Root>& context) {
            notify(root, i18n::t(context.app(), "toast.open_failed", { { "error", opened.error().text() } }), Tone::Danger, context.app());
        });
    };
    async.foreground_executor().spawn(task(cx.weak_entity(), std::move(path), starter_of(cx.app()), async)).detach();
}

void Root::toggle_palette(ivra::Window& window, ivra::Context<Root>& cx)
{
    // Opening takes effect at once. In the other case palette_open stays set until the keystroke
    // below leads to the palette's dismiss callback, which clears it.
    if (!palette_open) {
        palette_open = true;
        cx.notify();
        return;
    }
    // Closed the way Escape closes it, by whatever has the key then.
    window.on_next_frame([](ivra::Window& window, ivra::App& app) { window.dispatch_keystroke(*ivra::Keystroke::parse("escape"), app); });
}

// Checks first, so the action of a blocked command is not dispatched. An allowed command is not
// recorded here; run_palette_command does that when its action reaches the root.
void Root::confirm(std::string_view id, ivra::Window& window, ivra::Context<Root>& cx)
{
    if (report_blocked(*this, id, cx))
        return;
    commands::dispatch_command(id, window, cx.app());
}

// A refusal is kept in last_command, for example as "file.print blocked", but stays out of the
// recent list. The caller must stop when this returns true.
bool report_blocked(Root& root, std::string_view id, ivra::Context<Root>& cx)
{
    auto reason = commands::blocked_reason(id, root.has_document, cx.app());
    if (!reason)
        return false;
    LOG_INFO(TARGET, "command: {} blocked: {}", id, reason->view());
    root.last_command = ivra::SharedString(fmt::format("{} blocked", id));
    notify(root, *reason, Tone::Warning, cx.app());
    cx.notify();
    return true;
}

// Checks for itself because the root's listeners call it directly and not by way of confirm.
void run_palette_command(Root& root, std::string_view id, ivra::Context<Root>& cx)
{
    if (report_blocked(root, id, cx))
        return;
    LOG_INFO(TARGET, "command: {} ran in {}", id, ulvo_platform::display_name(root.kind));
    ivra::SharedString ran { std::string(id) };
    root.last_command = ran;
    // Erasing before inserting keeps each id in the list once, newest first. With a, b, c, d, e
    // stored, running c gives c, a, b, d, e; running f instead makes six entries, and the resize
    // drops e.
    std::erase(root.recent, ran);
    root.recent.insert(root.recent.begin(), ran);
    if (root.recent.size() > RECENT_LIMIT)
        root.recent.resize(RECENT_LIMIT);
    cx.notify();
}

void switch_app(AppKind kind, ivra::Context<Root>& cx)
{
    auto async = cx->to_async();
    // Built like the task in open_output, and for the same reason takes its values as parameters
    // and not as captures. The Starter is looked up before the task is spawned.
    auto task = [](ivra::WeakEntity<Root> weak, AppKind kind, Starter starter, ivra::AsyncContext cx) -> ivra::Task<void> {
        auto started = co_await cx.background_executor().spawn(launch_task(kind, starter));
        if (started)
            co_return;
        LOG_ERROR(TARGET, "apps: {} did not open: {}", ulvo_platform::display_name(kind), started.error().text());
        (void)cx.update_entity(weak, [&](Root& root, ivra::Context<Root>& context) {
            auto message = i18n::t(context.app(), "menu.app.switch_failed", { { "app", ulvo_platform::display_name(kind) }, { "error", started.error().text() } });
            notify(root, message, Tone::Danger, context.app());
        });
    };
    async.foreground_executor().spawn(task(cx.weak_entity(), kind, starter_of(cx.app()), async)).detach();
}

}
