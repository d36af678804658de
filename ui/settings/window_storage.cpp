/*
 * Measures, clears and limits what an app keeps in storage, and draws the settings section for it.
 * The storage calls run as background jobs that fill a shared struct, and a follow-up carries the
 * result into the view. A changed limit is shown at once, kept as pending in the app-wide
 * `Limiting` state and written under a generation number, so that only the newest write settles
 * that state. A settled write and a finished clear both lead to `refresh_storage` if the view
 * still exists, which measures everything anew.
 */
#include <functional>
#include <utility>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/buttons/segmented.h"
#include "components/feedback/messages.h"
#include "components/overlays/dialogs.h"
#include "components/settings/section.h"
#include "framework/app/async_context.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/recovery.h"
#include "ui/settings/window.h"

// The storage section: what the log and the recovery copies take, their clearing, and the
// recovery limits.
namespace ulvo_ui::settings::storage {

namespace {

using ivra::App;
using ivra::SharedString;
using ivra::Window;
using ulvo_platform::storage::RecoveryLimits;
using ulvo_platform::storage::Stored;
using window::SettingsView;

// What one measuring found, filled off the main thread.
struct Measured {
    ulvo_platform::AppKind kind;
    // Rows and limits carry separate results, so that a failure in one still lets the other be
    // shown.
    base::Result<std::vector<window::StorageRow>> rows { std::vector<window::StorageRow> {} };
    base::Result<RecoveryLimits> limits { RecoveryLimits {} };
};

ivra::Task<void> measure_job(std::shared_ptr<Measured> measured)
{
    // TRY returns from this inner function, so an error lands in `rows` and the job goes on to
    // read the limits.
    measured->rows = [&]() -> base::Result<std::vector<window::StorageRow>> {
        auto usage = TRY(ulvo_platform::storage::usage(measured->kind));
        std::vector<window::StorageRow> rows;
        for (auto const& [kind, bytes] : usage) {
            // One failed check drops the whole list: the section shows either all rows or an
            // error, not a partial list.
            bool waiting = TRY(ulvo_platform::storage::is_marked(measured->kind, kind));
            rows.push_back({ bytes, kind, waiting });
        }
        return rows;
    }();
    measured->limits = ulvo_platform::storage::recovery_limits(measured->kind);
    co_return;
}

ivra::Task<void> measure(std::shared_ptr<Measured> measured, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    return window::then_on_view(cx.background_executor().spawn(measure_job(measured)), std::move(weak), cx, [measured](SettingsView& state, ivra::Context<SettingsView>& c) {
        if (measured->rows)
            state.storage = std::move(*measured->rows);
        else
            state.storage = window::Failed { measured->rows.error().text() };
        // A pending choice wins over what was just read, because its write may still be under way
        // or may have failed. Without this a refresh in between would set the control back to the
        // old value.
        if (auto const& pending = c.app().default_global<Limiting>().pending)
            state.limits = *pending;
        else if (!measured->limits)
            state.limits = window::Failed { measured->limits.error().text() };
        else
            state.limits = *measured->limits;
        c.notify();
    });
}

// One attempt to save the limits. It carries both limits, as they are written together.
struct LimitWrite {
    ulvo_platform::AppKind kind;
    RecoveryLimits limits;
    // The counter shared with `Limiting`; it moves on with each new choice.
    window::Counter generation;
    // The number this write drew. The write is the newest as long as the counter still equals it.
    std::uint64_t value { 0 };
    base::Result<bool> written { false };
};

ivra::Task<void> limits_job(std::shared_ptr<LimitWrite> write)
{
    // The ticket pairs the shared counter with this write's number, so that the two can be
    // compared when saving.
    write->written = save_recovery_limits(write->kind, write->limits.keep, write->limits.megabytes,
        ulvo_platform::settings::SaveTicket { write->generation, write->value });
    co_return;
}

ivra::Task<void> finish_limits(std::shared_ptr<LimitWrite> write, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    auto job = cx.background_executor().spawn(limits_job(write));
    co_await std::move(job);
    // The app may have gone while the job ran, so this has to be checked before `cx.update` is
    // used.
    if (cx.app().expired())
        co_return;
    // Settles the app-wide state first and looks for the view after that, so the outcome is kept
    // even when the settings view has been closed.
    cx.update([&](App& app) {
        auto& limiting = app.default_global<Limiting>();
        // An outdated write changes nothing. With two quick choices numbered 1 and 2, write 1
        // finds the counter at 2 and returns; only write 2 may clear `pending` or set the message.
        if (limiting.generation->load() != write->value)
            return;
        if (!write->written) {
            // `pending` is left in place on failure, so the control goes on showing the choice,
            // next to the banner that tells it was not saved.
            limiting.message = i18n::t(app, "settings.storage.failed", { { "error", write->written.error().text() } });
        } else {
            limiting.message.reset();
            // With `pending` gone, the refresh below takes the limits from storage again.
            limiting.pending.reset();
        }
        if (auto view = weak.upgrade())
            app.update_entity(*view, [](SettingsView& state, ivra::Context<SettingsView>& c) { refresh_storage(state, c); });
    });
}

// One clear request; the job writes `outcome` and the view callback reads it afterwards.
struct Clearing {
    ulvo_platform::AppKind kind;
    Stored stored;
    base::Result<void> outcome {};
};

ivra::Task<void> clear_job(std::shared_ptr<Clearing> clearing)
{
    clearing->outcome = ulvo_platform::storage::clear(clearing->kind, clearing->stored);
    co_return;
}

ivra::Task<void> finish_clear(std::shared_ptr<Clearing> clearing, ivra::WeakEntity<SettingsView> weak, ivra::AsyncContext cx)
{
    return window::then_on_view(cx.background_executor().spawn(clear_job(clearing)), std::move(weak), cx, [clearing](SettingsView& state, ivra::Context<SettingsView>& c) {
        if (clearing->outcome)
            state.storage_failed.reset();
        else
            state.storage_failed = i18n::t(c.app(), "settings.storage.failed", { { "error", clearing->outcome.error().text() } });
        // Measures again after a failure too, so that the rows show what is really left.
        refresh_storage(state, c);
    });
}

char const* kind_label(Stored kind)
{
    return kind == Stored::Log ? "settings.storage.log" : "settings.storage.recovery";
}

std::string kilobytes(std::uint64_t bytes)
{
    // Rounds up: 1536 bytes give 2, 1 byte gives 1, 0 gives 0. Testing the remainder avoids adding
    // to `bytes` first, which could overflow.
    return std::to_string(bytes / 1024 + (bytes % 1024 != 0));
}

// Draws one kind of stored data with its size and a button. A row that waits for the next start
// gets a disabled button in place of the clearing one.
ivra::ElementBox storage_row(window::StorageRow const& row, Window& window, ivra::Context<SettingsView>& cx)
{
    using ulvo_ivra_component::buttons::ButtonVariant;
    using ulvo_ivra_component::buttons::button::Button;
    auto& app = cx.app();
    auto name = std::string(ulvo_platform::storage::stored_name(row.kind));
    SharedString id;
    // Optional because the button is only built in one of the two branches below; both of them
    // fill it.
    std::optional<ivra::elements::div::Div> control;
    if (row.waiting) {
        id = SharedString(fmt::format("storage-waiting-{}", name));
        control = Button(ivra::ElementId::name(id), i18n::t(app, "settings.storage.next_start"), ButtonVariant::Outline).disabled(true).render(window, app);
    } else {
        // The stored name is part of the id, which keeps the rows' buttons apart.
        id = SharedString(fmt::format("storage-clear-{}", name));
        auto ask = ulvo_ivra_component::buttons::click_callback([weak = cx.weak_entity(), kind = row.kind](ivra::elements::div::ClickEvent const&, Window&, App& app) {
            if (auto view = weak.upgrade())
                app.update_entity(*view, [&](SettingsView& state, ivra::Context<SettingsView>& c) {
                    // The click only records the question. `storage_question` draws the dialog
                    // from it, and nothing is cleared before that is confirmed.
                    state.ask = kind;
                    c.notify();
                });
        });
        control = Button(ivra::ElementId::name(id), i18n::t(app, row.kind == Stored::Log ? "settings.storage.clear" : "settings.storage.clear_later"), ButtonVariant::Outline)
                      .disabled(row.bytes == 0)
                      .on_click(std::move(ask))
                      .render(window, app);
    }
    auto size = i18n::t(app, "settings.storage.size", { { "size", kilobytes(row.bytes) } });
    return ivra::into_element(
        ulvo_ivra_component::settings::section::SettingsRow(i18n::t(app, kind_label(row.kind)), window::marked(id, ivra::into_element(std::move(*control)), size)).description(size));
}

// `id` and `choices` must be string literals or live as long: they are wrapped as static strings,
// and the change callback keeps the bare `id` pointer.
ivra::ElementBox limit_row(char const* id, char const* label, Limit limit, std::uint64_t value, std::initializer_list<char const*> choices, Window& window,
    ivra::Context<SettingsView>& cx)
{
    namespace segmented = ulvo_ivra_component::buttons::segmented;
    auto& app = cx.app();
    // The selection is matched by text, so a stored limit of 30 among the choices 10, 20 and 50
    // has no segment of its own.
    auto control = segmented::SegmentedControl(ivra::ElementId::name(SharedString::from_static(id)), SharedString(std::to_string(value)));
    for (auto const* choice : choices)
        control = segmented::SegmentedControl(std::move(control).segment(SharedString::from_static(choice), choice));
    control = segmented::SegmentedControl(std::move(control).on_change(segmented::change_callback(
        [weak = cx.weak_entity(), id, limit](SharedString const& key, Window&, App& app) { offer_limit(weak, id, limit, key.view(), app); })));
    auto drawn = std::move(control).render(window, app);
    return ivra::into_element(
        ulvo_ivra_component::settings::section::SettingsRow(i18n::t(app, label), window::marked(SharedString::from_static(id), ivra::into_element(std::move(drawn)))));
}

ivra::ElementBox error_banner(char const* id, SharedString message)
{
    using ulvo_ivra_component::feedback::messages::Banner;
    return window::marked(SharedString::from_static(id),
        ivra::into_element(Banner(ivra::ElementId::name(SharedString::from_static(id)), std::move(message), ulvo_ivra_component::feedback::Tone::Danger)));
}

}

// Reads a plain decimal number with at most one leading plus: "+20" gives 20, while "", "+", "-1",
// "++5" and "5 " give none.
std::optional<std::uint64_t> parse_limit(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = std::uint64_t(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap without notice. With
        // `value` at 1844674407370955161 a digit of 5 still fits and gives UINT64_MAX; a digit of
        // 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Turns a picked segment's key into a number and saves it. A key that is not a number is logged
// and leaves the limits alone.
void offer_limit(ivra::WeakEntity<SettingsView> const& weak, std::string_view control, Limit limit, std::string_view key, App& app)
{
    auto view = weak.upgrade();
    if (!view)
        return;
    auto chosen = parse_limit(key);
    if (!chosen) {
        LOG_ERROR(LOG_TARGET, "settings: {} offered {}", control, key);
        return;
    }
    app.update_entity(*view, [&](SettingsView& state, ivra::Context<SettingsView>& c) { save_limits(state, limit, *chosen, c); });
}

// Starts a measuring and returns at once; the view keeps its present rows and limits until the
// result arrives.
void refresh_storage(SettingsView& view, ivra::Context<SettingsView>& cx)
{
    auto measured = std::make_shared<Measured>();
    measured->kind = view.app_kind;
    cx.app().foreground_executor().spawn(measure(measured, cx.weak_entity(), cx.app().to_async())).detach();
}

void save_limits(SettingsView& view, Limit limit, std::uint64_t chosen, ivra::Context<SettingsView>& cx)
{
    // Both limits are written together, so a change needs the other one to be known. Before the
    // limits are loaded, or after that failed, the choice is dropped.
    auto* loaded = std::get_if<RecoveryLimits>(&view.limits);
    if (!loaded)
        return;
    // Only the chosen limit changes: from keep 20 and 64 megabytes, choosing 256 for the space
    // gives 20 and 256.
    auto limits = *loaded;
    (limit == Limit::Keep ? limits.keep : limits.megabytes) = chosen;
    // Updated before the write, so the control follows at once and a quick second choice builds on
    // this one.
    view.limits = limits;
    auto& app = cx.app();
    auto& limiting = app.default_global<Limiting>();
    limiting.pending = limits;
    auto write = std::make_shared<LimitWrite>();
    write->kind = view.app_kind;
    write->limits = limits;
    write->generation = limiting.generation;
    // `fetch_add` returns the count before the addition, so 1 is added to get this write's number:
    // a counter at 4 moves to 5 and the write is number 5.
    write->value = limiting.generation->fetch_add(1) + 1;
    app.foreground_executor().spawn(finish_limits(write, cx.weak_entity(), app.to_async())).detach();
    cx.notify();
}

void clear_stored(SettingsView& view, Stored kind, ivra::Context<SettingsView>& cx)
{
    auto clearing = std::make_shared<Clearing>();
    clearing->kind = view.app_kind;
    clearing->stored = kind;
    cx.app().foreground_executor().spawn(finish_clear(clearing, cx.weak_entity(), cx.app().to_async())).detach();
}

// Builds the section from whatever the view holds at the moment; rows or limits that are neither
// loaded nor failed are simply left out.
ivra::ElementBox storage_section(SettingsView& view, Window& window, ivra::Context<SettingsView>& cx)
{
    auto& app = cx.app();
    auto body = ulvo_ivra_component::settings::section::SettingsSection(i18n::t(app, "settings.storage"));
    if (auto const* rows = std::get_if<std::vector<window::StorageRow>>(&view.storage)) {
        for (auto const& row : *rows)
            body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(storage_row(row, window, cx)));
    } else if (auto const* failed = std::get_if<window::Failed>(&view.storage)) {
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(error_banner("storage-unread", SharedString(failed->message))));
    }
    if (auto const* limits = std::get_if<RecoveryLimits>(&view.limits)) {
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body)
                                                                           .row(limit_row("storage-keep", "settings.storage.keep", Limit::Keep, limits->keep, { "10", "20", "50" }, window, cx))
                                                                           .row(limit_row("storage-space", "settings.storage.space", Limit::Space, limits->megabytes, { "32", "64", "256" }, window, cx)));
    } else if (auto const* failed = std::get_if<window::Failed>(&view.limits)) {
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(error_banner("storage-limits", SharedString(failed->message))));
    }
    // This message is app-wide, so a settings view opened later shows it too; `storage_failed`
    // below belongs to the one view.
    if (auto const& message = app.default_global<Limiting>().message)
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(error_banner("storage-unsaved", *message)));
    if (view.storage_failed)
        body = ulvo_ivra_component::settings::section::SettingsSection(std::move(body).row(error_banner("storage-failed", *view.storage_failed)));
    return ivra::into_element(std::move(body));
}

// Gives the confirm dialog while `view.ask` names a kind, and none otherwise.
std::optional<ivra::ElementBox> storage_question(SettingsView& view, Window& window, ivra::Context<SettingsView>& cx)
{
    if (!view.ask)
        return std::nullopt;
    namespace overlays = ulvo_ivra_component::overlays;
    auto& app = cx.app();
    // Copied, because the confirm callback needs the kind after `ask` has been reset.
    auto kind = *view.ask;
    auto what = i18n::t(app, kind_label(kind)).to_string();
    auto weak = cx.weak_entity();
    // The dialog closes itself before it confirms, so `ask` is none by the time the clear starts
    // and a second confirm finds nothing to clear.
    auto close = overlays::dialog::callback([weak](Window&, App& app) {
        if (auto view = weak.upgrade())
            app.update_entity(*view, [](SettingsView& state, ivra::Context<SettingsView>& c) {
                state.ask.reset();
                c.notify();
            });
    });
    auto confirm = overlays::dialog::callback([weak, kind](Window&, App& app) {
        if (auto view = weak.upgrade())
            app.update_entity(*view, [&](SettingsView& state, ivra::Context<SettingsView>& c) { clear_stored(state, kind, c); });
    });
    auto dialog = overlays::dialogs::ConfirmDialog(ivra::ElementId::name(SharedString::from_static("storage-ask")), i18n::t(app, "settings.storage.ask_title", { { "what", what } }),
        i18n::t(app, kind == Stored::Log ? "settings.storage.ask_now" : "settings.storage.ask_later", { { "what", what } }), i18n::t(app, "settings.storage.delete"),
        std::move(close))
                      .on_confirm(std::move(confirm))
                      .destructive(true);
    return window::marked(SharedString::from_static("storage-ask"), std::move(dialog).render(window, app));
}

}
