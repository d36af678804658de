#pragma once

#include <cstdint>
#include <string_view>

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
      }).detach();
    cx.template subscribe<ZoomChanged>(view, [](W&, ivra::Entity<LokView> const&, ZoomChanged const&, ivra::Context<W>& c) { c.notify(); }).detach();
}

}
