#pragma once

#include <functional>
#include <memory>

#include "framework/app/app.h"
#include "framework/app/entity.h"
#include "framework/core/action.h"
#include "framework/elements/div.h"
#include "office/lib/notices.h"

namespace ulvo_table::book {
struct Book;
}

namespace ulvo_table::actions {

// A listener of the window's root that acts in the bubble phase, in an update of the window; a
// window gone meanwhile makes it do nothing.
template<typename A, typename W, typename F>
void listen(ivra::elements::div::Div& root, ivra::WeakEntity<W> const& weak, F body)
{
    root.interactivity().reactions().action_listeners.emplace_back(ivra::type_id<A>(),
        std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
            [weak, body = std::move(body)](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                if (phase != ivra::DispatchPhase::Bubble)
                    return;
                if (auto alive = weak.upgrade())
                    app.update_entity(*alive, [&](W& state, ivra::Context<W>& cx) { body(state, window, cx); });
            }));
}

// A command that needs a document: without one it says so and does nothing.
template<typename A, typename W, typename F>
void gated(ivra::elements::div::Div& root, ivra::WeakEntity<W> const& weak, F body)
{
    listen<A>(root, weak, [body = std::move(body)](W& state, ivra::Window& window, ivra::Context<W>& cx) {
        if (auto* tab = ulvo_office::gated_tab(state.office, cx.app()))
            body(state, *tab, window, cx);
    });
}

// The spreadsheet actions the window answers today, on its root: every plain engine command of
// the cells, data and page groups, each run on the shown document through the window's command
// path, and the page group's questions to the engine. The protection and formulas groups have
// listeners of their own beside their dialogs.
void listen_on_window(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

}
