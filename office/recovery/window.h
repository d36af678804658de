#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "framework/app/async_context.h"
#include "framework/executor/task.h"
#include "office/lib/notices.h"
#include "office/lib/office_view.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"
#include "office/recovery/autosave.h"
#include "office/recovery/points.h"
#include "ui/settings/autosave.h"

// The window's side of recovery: the start-up load, the recovery timer and its step (the engine
// check, the notice that recovery is off, the index retry, the reopening after a crash and the
// points), the index writes, a tab opened or closed, and the quit hook. The window opens a
// restored copy into a tab of the given id through `open_recovered`.
namespace ulvo_office::recover {

template<typename W>
concept RecoveryView = OfficeView<W> && requires(W& window, std::uint64_t id, std::filesystem::path path, ivra::Context<W>& cx)
{
    window.open_recovered(id, path, cx);
    window.open_file(path, cx);
    // Takes the tab out of the window; its engine document went with the worker that ended.
    window.drop_tab(id, cx);
};

TabFacts tab_facts(Tab const& tab, ivra::App& app);
std::vector<TabFacts> all_tab_facts(Office const& office, ivra::App& app);

// Start-up: the index, or recovery off for the run with the reason kept for the first step.
void load_into(Office& office, ulvo_platform::AppKind kind);
// The quit: the index at once, and the clean-quit mark when every tab is clean.
void quit(Office& office, ivra::App& app);
// A tab closed: its slot and its folder go. True when it had a slot.
bool tab_closed(Office& office, std::uint64_t tab);
// A capture of the slot ended: a slot whose tab closed meanwhile loses the folder the capture wrote.
void point_ended(Recovery& recovery, std::string const& slot);

namespace detail {
ivra::Task<base::Result<void>> store_task(std::filesystem::path path, std::string bytes);
ivra::Task<std::optional<std::string>> probe_task(SharedClient engine);
ivra::Task<base::Result<void>> capture_task(SharedClient engine, LokDoc doc, RecoveryCapture capture);
// Starts a new worker in the ended one's place, then removes the ended engine's locks beside the
// files that open again, so they do not open read-only.
ivra::Task<base::Result<void>> restart_task(SharedClient engine, std::vector<std::filesystem::path> files);
// The locks a crashed run's engine left beside the users' files; the running engine's stay.
ivra::Task<void> crashed_locks_task(SharedClient engine, std::vector<std::filesystem::path> files);
ivra::Task<std::vector<ReopenOutcome>> restore_task(std::vector<ReopenJob> jobs, std::filesystem::path work_root, bool after_restart);
void show_failures(Office const& office, std::vector<ReopenOutcome const*> const& failed, ivra::App& app);
}

template<OfficeView W>
void write_index(W& window, ivra::Context<W>& cx)
{
    auto& recovery = window.office.recovery;
    if (!recovery)
        return;
    auto start = begin_index_write(*recovery);
    if (auto const* failed = std::get_if<WriteFailed>(&start)) {
        if (auto text = report_index_error(*recovery, failed->text))
            push_notice(window.office, t(cx.app(), "office.recovery.index", { { "error", *text } }), Tone::Danger, cx.app());
        return;
    }
    auto* now = std::get_if<WriteNow>(&start);
    if (!now)
        return;
    cx->spawn([weak = cx.weak_entity(), path = std::move(now->path), bytes = std::move(now->bytes)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto outcome = co_await async.background_executor().spawn(detail::store_task(std::move(path), std::move(bytes)));
          (void)async.update_entity(weak, [&](W& state, ivra::Context<W>& c) {
              auto& held = state.office.recovery;
              if (!held)
                  return;
              auto end = end_index_write(*held, outcome);
              if (end.notice)
                  push_notice(state.office, t(c.app(), "office.recovery.index", { { "error", *end.notice } }), Tone::Danger, c.app());
              if (end.again)
                  write_index(state, c);
          });
      }).detach();
}

// Makes sure a stopped engine is noticed: the worker is asked without waiting whether it ended.
template<OfficeView W>
void check_engine(W& window, ivra::Context<W>& cx)
{
    if (window.office.stopped)
        return;
    cx->spawn([weak = cx.weak_entity(), engine = window.office.engine](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto ended = co_await async.background_executor().spawn(detail::probe_task(std::move(engine)));
          if (!ended)
              co_return;
          auto updated = async.update_entity(weak, [&](W& state, ivra::Context<W>& c) {
              if (state.office.stopped)
                  return;
              LOG_ERROR("ulvo_office::stopped", "{}: the engine ended ({})", PROGRAM, *ended);
              state.office.stopped = *ended;
              state.office.restarting = false;
              c.notify();
          });
          if (!updated)
              LOG_INFO("ulvo_office::stopped", "office: the engine ended after its window");
      }).detach();
}

// The entries left by the previous run come back as tabs of their own.
template<RecoveryView W>
void reopen_after_crash(W& window, std::vector<ReopenEntry> entries, ivra::Context<W>& cx, bool at_start = false)
{
    auto& recovery = window.office.recovery;
    if (!recovery || entries.empty())
        return;
    std::vector<std::filesystem::path> files;
    for (auto const& entry : entries)
        if (entry.kept.path)
            files.push_back(*entry.kept.path);
    if (!files.empty() && window.office.engine)
        cx.app().background_executor().spawn(detail::crashed_locks_task(window.office.engine, std::move(files))).detach();
    auto jobs = begin_reopen(*recovery, std::move(entries), window.office.next_tab_id);
    write_index(window, cx);
    cx->spawn([weak = cx.weak_entity(), jobs = std::move(jobs), work = window.office.work_root, at_start](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto outcomes = co_await async.background_executor().spawn(detail::restore_task(std::move(jobs), std::move(work), false));
          (void)update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) {
              auto& held = state.office.recovery;
              if (!held)
                  return;
              auto result = finish_reopen(*held, outcomes);
              for (auto const* restored : result.open) {
                  LOG_INFO("ulvo_office::recover::reopen", "recovery: reopening a {}", restored->kept.format);
                  state.open_recovered(restored->tab, std::get<Restored>(restored->result).path, c);
              }
              write_index(state, c);
              detail::show_failures(state.office, result.failed, c.app());
              // A start that waited for its work to come back and got none has what a start
              // without files has.
              if constexpr (requires { state.new_document(c); })
                  if (at_start && result.open.empty() && state.office.tabs.empty() && state.office.pending_opens.empty())
                      state.new_document(c);
          });
      }).detach();
}

// After an engine restart: the slots handed over come back from their points, and whatever had
// unsaved work without one is named.
template<RecoveryView W>
void reopen_after_restart(W& window, std::vector<ReopenEntry> entries, std::vector<std::string> lost, ivra::Context<W>& cx)
{
    auto& recovery = window.office.recovery;
    auto report = [](Office const& office, std::vector<std::string> names, ivra::App& app) {
        if (names.empty())
            return;
        std::string joined;
        for (auto const& name : names)
            joined += (joined.empty() ? "" : ", ") + name;
        push_notice(office, t(app, "office.stopped.lost", { { "names", joined } }), Tone::Danger, app);
    };
    if (!recovery) {
        report(window.office, lost_after_restart(std::move(lost), {}), cx.app());
        return;
    }
    auto jobs = begin_reopen(*recovery, std::move(entries), window.office.next_tab_id);
    write_index(window, cx);
    cx->spawn([weak = cx.weak_entity(), jobs = std::move(jobs), work = window.office.work_root, lost = std::move(lost), report](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto outcomes = co_await async.background_executor().spawn(detail::restore_task(std::move(jobs), std::move(work), true));
          (void)update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) {
              auto& held = state.office.recovery;
              if (!held)
                  return;
              auto result = finish_reopen(*held, outcomes);
              for (auto const* restored : result.open)
                  state.open_recovered(restored->tab, std::get<Restored>(restored->result).path, c);
              write_index(state, c);
              report(state.office, lost_after_restart(std::move(lost), outcomes), c.app());
          });
      }).detach();
}

template<RecoveryView W>
void after_restart(W& window, base::Result<void> outcome, RestartPlan plan, ivra::Context<W>& cx)
{
    auto& office = window.office;
    if (!outcome) {
        LOG_ERROR("ulvo_office::stopped", "{}: the engine does not restart: {}", PROGRAM, outcome.error().text());
        office.stopped = outcome.error().text();
        office.restarting = false;
        cx.notify();
        return;
    }
    office.stopped.reset();
    for (auto id : plan.close)
        window.drop_tab(id, cx);
    for (auto const& path : plan.reopen_files)
        window.open_file(path, cx);
    if (office.dialog && !std::holds_alternative<dialog::Locked>(*office.dialog))
        office.dialog.reset();
    reopen_after_restart(window, std::move(plan.reopen_points), std::move(plan.lost), cx);
    cx.notify();
}

// The stopped banner's reopen button.
template<RecoveryView W>
void restart_engine(W& window, ivra::Context<W>& cx)
{
    auto& office = window.office;
    if (!office.stopped)
        return;
    office.restarting = true;
    cx.notify();
    // The tabs are looked at when the restart is asked for; their slots leave the state only
    // once the new engine runs.
    std::vector<RestartRecord> records;
    for (auto const& tab : office.tabs)
        records.push_back({ tab.name.to_string(), tab.session.path, tab.id, has_unsaved_work(tab_facts(tab, cx.app())) });
    std::vector<std::filesystem::path> files;
    for (auto const& record : records)
        if (!record.unsaved && record.path)
            files.push_back(*record.path);
    cx->spawn([weak = cx.weak_entity(), engine = office.engine, files = std::move(files), records = std::move(records)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto outcome = co_await async.background_executor().spawn(detail::restart_task(std::move(engine), std::move(files)));
          auto updated = update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) {
              RestartPlan plan;
              if (outcome) {
                  // Tabs opened or closed meanwhile count as they are now.
                  std::vector<RestartRecord> now;
                  for (auto const& tab : state.office.tabs)
                      now.push_back({ tab.name.to_string(), tab.session.path, tab.id, has_unsaved_work(tab_facts(tab, c.app())) });
                  plan = plan_restart(state.office.recovery ? &*state.office.recovery : nullptr, now);
              }
              after_restart(state, std::move(outcome), std::move(plan), c);
          });
          if (!updated)
              LOG_INFO("ulvo_office::stopped", "office: the engine restarted after its window");
      }).detach();
}

// What the previous run left comes back once the window is there: at the start, else at the next
// step.
template<RecoveryView W>
void reopen_kept(W& window, ivra::Context<W>& cx, bool at_start = false)
{
    auto& office = window.office;
    if (!office.window || !office.recovery || office.recovery->kept.empty())
        return;
    std::vector<ReopenEntry> entries;
    for (auto& kept : std::exchange(office.recovery->kept, {}))
        entries.push_back({ kept, kept.name });
    reopen_after_crash(window, std::move(entries), cx, at_start);
}

// Whether the start is bringing back what the previous run left: its points are being restored.
inline bool bringing_work_back(Office const& office)
{
    return office.recovery && !office.recovery->holding.empty();
}

// The recovery step, every ten seconds.
template<RecoveryView W>
void snapshot_due_tabs(W& window, ivra::Context<W>& cx)
{
    auto& office = window.office;
    check_engine(window, cx);
    if (auto off = std::exchange(office.recovery_off, std::nullopt))
        push_notice(office, t(cx.app(), "office.recovery.off", { { "error", *off } }), Tone::Danger, cx.app());
    if (office.stopped || !office.recovery)
        return;
    if (office.recovery->index_error)
        write_index(window, cx);
    reopen_kept(window, cx);
    auto facts = all_tab_facts(office, cx.app());
    // A Save As moved a tab to another file: the index names the file its lock would stand beside.
    if (follow_paths(*office.recovery, facts))
        write_index(window, cx);
    for (auto [id, count] : due_tabs(&*office.recovery, facts)) {
        auto& slot = office.recovery->slots.at(id);
        auto const* tab = office.find(id);
        if (!tab)
            continue;
        slot.writing = true;
        RecoveryCapture capture { tab->work_dir, slot.format, slot_dir(office.recovery->data_dir, slot.slot), slot.sealed, ulvo_platform::AppKind::UlvoTable };
        cx->spawn([weak = cx.weak_entity(), id, count, name = slot.slot, engine = office.engine, doc = tab->work_handle(), capture = std::move(capture)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
              auto outcome = co_await async.background_executor().spawn(detail::capture_task(std::move(engine), doc, std::move(capture)));
              (void)update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) {
                  auto& held = state.office.recovery;
                  if (!held)
                      return;
                  point_ended(*held, name);
                  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(ulvo_files::recovery::Clock::now());
                  auto reply = point_written(*held, id, count, outcome, now);
                  if (reply.notice)
                      push_notice(state.office, t(c.app(), "office.recovery.failed", { { "error", *reply.notice } }), Tone::Warning, c.app());
                  if (reply.write_index)
                      write_index(state, c);
                  c.notify();
              });
          }).detach();
    }
}

template<RecoveryView W>
ivra::Task<void> recovery_timer(ivra::WeakEntity<W> weak, ivra::AsyncContext async)
{
    for (;;) {
        co_await async.foreground_executor().timer(std::chrono::seconds(2));
        auto ran = async.update_entity(weak, [](W& state, ivra::Context<W>& cx) { snapshot_due_tabs(state, cx); });
        if (!ran)
            co_return;
        co_await async.foreground_executor().timer(std::chrono::seconds(8));
    }
}

// A tab's opening ended: a restored copy takes its entry's slot back and says so; any other
// document gets a slot of its own.
template<OfficeView W>
void tab_opened(W& window, std::uint64_t id, bool sealed, ivra::Context<W>& cx)
{
    auto& office = window.office;
    if (!office.recovery)
        return;
    auto* tab = office.find(id);
    if (!tab)
        return;
    // A restored copy lies in the work folder of the tab id its reopening took.
    std::filesystem::path opened;
    for (auto const& pending : office.recovery->pending)
        if (!tab->work_dir.empty() && pending.path.parent_path() == tab->work_dir)
            opened = pending.path;
    if (auto pending = opened.empty() ? std::nullopt : take_pending(*office.recovery, opened, id, sealed)) {
        // A copy brought back is unsaved work until the user saves it.
        if (tab->session.state == ulvo_files::session::SaveState::Saved)
            tab->session.state = ulvo_files::session::SaveState::Dirty;
        write_index(window, cx);
        auto at = format_point_time(pending->at);
        if (!tab->session.path)
            tab->name = ivra_shared_string::SharedString(pending->kept.name);
        // Its points stay sealed. The engine's point of a password document keeps the password, so
        // the copy opens through the prompt and its saves keep it; one that opened without any is
        // held in clear, and its first write to a file asks first.
        if (pending->kept.sealed) {
            tab->sealed = true;
            tab->clear_copy = !sealed && !tab->session.path;
        }
        push_notice(office, t(cx.app(), "office.recovery.back", { { "name", pending->kept.name }, { "at", at } }), Tone::Warning, cx.app());
        LOG_INFO(TARGET, "recovery: unsaved content of {} from {} is back", pending->kept.name, at);
        return;
    }
    auto added = add_slot(*office.recovery, id, static_cast<std::uint32_t>(::getpid()), tab->name.to_string(), sealed);
    if (!added) {
        LOG_ERROR(TARGET, "recovery: tab {} gets no recovery slot: {}", id, added.error().text());
        return;
    }
    office.recovery->slots[id].path = tab->session.path;
    write_index(window, cx);
}

// A tab the user closes: its slot, its points and its entry in the index go.
template<OfficeView W>
void release_tab(W& window, std::uint64_t id, ivra::Context<W>& cx)
{
    if (tab_closed(window.office, id))
        write_index(window, cx);
}

template<typename W>
concept AutosaveView = RecoveryView<W> && requires(W& window, Tab& tab, ivra::Context<W>& cx)
{
    // The ordinary save over the tab's own file, with nothing after it.
    window.save(tab, cx);
};

// Every two seconds: the tabs that stayed unchanged candidates for a whole tick are saved.
template<AutosaveView W>
void autosave_tick(W& window, ivra::Context<W>& cx)
{
    auto& office = window.office;
    ivra::App& app = cx.app();
    autosave::TickFacts facts;
    using ulvo_ui::settings::autosave::Autosave;
    if (app.has_global<Autosave>()) {
        auto const& record = app.global<Autosave>();
        facts.enabled = record.on;
        facts.switch_changes = record.changes->load();
    }
    facts.engine_stopped = office.stopped.has_value();
    facts.dialog_open = office.dialog.has_value();
    for (auto id : autosave::autosave_due(office.autosave, facts, all_tab_facts(office, app))) {
        LOG_INFO(autosave::TARGET, "office: autosaving tab {}", id);
        if (auto* tab = office.find(id))
            window.save(*tab, cx);
    }
}

template<AutosaveView W>
ivra::Task<void> autosave_timer(ivra::WeakEntity<W> weak, ivra::AsyncContext async)
{
    for (;;) {
        co_await async.foreground_executor().timer(std::chrono::seconds(2));
        auto ran = update_in_window(weak, async, [](W& state, ivra::Window&, ivra::Context<W>& cx) { autosave_tick(state, cx); });
        if (!ran)
            co_return;
    }
}

// The start-up: the index, the timers held by the office, and the quit hook.
template<AutosaveView W>
void start_recovery(W& window, ivra::Context<W>& cx)
{
    load_into(window.office, ulvo_platform::AppKind::UlvoTable);
    // A start after a crash shows the work brought back as soon as it can, not a step later.
    reopen_kept(window, cx, true);
    auto async = cx->to_async();
    window.office.recovery_timer = async.foreground_executor().spawn(recovery_timer<W>(cx.weak_entity(), async));
    window.office.autosave_timer = async.foreground_executor().spawn(autosave_timer<W>(cx.weak_entity(), async));
    cx->on_app_quit([weak = cx.weak_entity()](ivra::App& app) {
          if (auto alive = weak.upgrade())
              app.update_entity(*alive, [](W& state, ivra::Context<W>& c) { quit(state.office, c.app()); });
          return ivra::Task<void>::ready();
      }).detach();
}

}
