#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"
#include "framework/app/async_context.h"
#include "lok/view/lok_view.h"
#include "office/lib/office_view.h"
#include "office/lib/query.h"

// What a tab's view reports, taken into the tab: the engine's modified state into the document
// session, state changes to the window, parked commands released once the view caught up, and
// failed engine requests as notices.
namespace ulvo_office::open {

inline constexpr char const* EVENTS_TARGET = "ulvo_office::open";

// The modified state and the session of the tab after one state event of its view; `seen` is the
// view's edit count as this tab last saw it, and is brought up to date.
void follow_modified_status(Office& office, std::uint64_t tab, std::uint64_t& seen, LokView const& view);
// A failed engine request of the tab's view: the Danger notice "office.error.engine", with the
// "office.error.changed" text when the engine refused a step because the document changed.
void on_view_failure(Office& office, std::uint64_t tab, std::string_view text, ivra::App& app);

namespace detail {
// Background thread: the worker's exit status as text once it has ended, none while it runs.
ivra::Task<void> ask_ended(SharedClient engine, std::shared_ptr<std::optional<std::string>> ended);
void take_ended(Office& office, std::string reason);
}

// Makes sure a stopped engine is noticed: after a failed request the worker is asked, without
// waiting, whether it has ended; when it has, the office is stopped with its exit status as the
// reason ("ulvo-table: the engine ended ({})"), which the window shows. Nothing while it is
// stopped already.
template<OfficeView W>
void check_engine(W& window, ivra::Context<W>& cx)
{
    if (window.office.stopped || !window.office.engine)
        return;
    auto ended = std::make_shared<std::optional<std::string>>();
    cx->spawn([engine = window.office.engine, weak = cx.weak_entity(), ended](ivra::AsyncContext async) -> ivra::Task<void> {
          co_await async.background_executor().spawn(detail::ask_ended(engine, ended));
          if (!*ended)
              co_return;
          auto delivered = update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) {
              detail::take_ended(state.office, std::move(**ended));
              c.notify();
          });
          if (!delivered)
              LOG_INFO("ulvo_office::stopped", "office: the engine ended after its window");
      }).detach();
}

// A state event of the tab's view.
template<OfficeView W>
void watch_modified_status(W& window, std::uint64_t tab, std::uint64_t& seen, ivra::Entity<LokView> const& view, ivra::Context<W>& cx)
{
    follow_modified_status(window.office, tab, seen, cx->read(view));
    window.on_engine_state(tab, view, cx);
    if (auto const* found = window.office.find(tab); found && !has_queued_input(*found, cx.app()))
        release_deferred(window.office, tab, cx.app());
    cx.notify();
}

// Subscribes the window to the three events of a new tab's view, for as long as the view lives.
template<OfficeView W>
void subscribe_view(ivra::Entity<LokView> const& view, std::uint64_t tab, ivra::Context<W>& cx)
{
    using ulvo_lok::view::Notice;
    using ulvo_lok::view::StateChanged;
    using ulvo_lok::view::ZoomChanged;
    auto seen = cx->read(view).edits_served;
    cx.template subscribe<StateChanged>(view, [tab, seen](W& window, ivra::Entity<LokView> const& source, StateChanged const&, ivra::Context<W>& c) mutable {
          watch_modified_status(window, tab, seen, source, c);
      }).detach();
    cx.template subscribe<Notice>(view, [tab](W& window, ivra::Entity<LokView> const&, Notice const& failure, ivra::Context<W>& c) {
          on_view_failure(window.office, tab, failure.text, c.app());
          check_engine(window, c);
      }).detach();
    cx.template subscribe<ZoomChanged>(view, [](W&, ivra::Entity<LokView> const&, ZoomChanged const&, ivra::Context<W>& c) { c.notify(); }).detach();
}

}
