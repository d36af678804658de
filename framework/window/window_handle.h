#pragma once

#include <utility>

#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/window/window.h"

namespace ivra {

// A window's handle typed by its root view.
template<typename V>
class WindowHandle {
public:
    explicit WindowHandle(AnyWindowHandle any)
        : m_any(any)
    {
    }

    AnyWindowHandle const& any() const { return m_any; }
    WindowId id() const { return m_any.id; }
    operator AnyWindowHandle const&() const { return m_any; }

    // `work(root, window, app)` inside an update of the window; nothing when it is gone.
    template<typename F>
    auto update(App& app, F&& work) const
    {
        return app.update_window(m_any.id, [&](AnyView const& root, Window& window, App& app) {
            Entity<V> typed(root.entity());
            return work(typed, window, app);
        });
    }

    bool operator==(WindowHandle const&) const = default;

private:
    AnyWindowHandle m_any;
};

template<typename V, typename F>
base::Result<WindowHandle<V>> App::open_window(WindowOptions options, F build)
{
    auto any = TRY(open_window_erased(std::move(options), type_name<V>(), type_id<V>(), [build = std::move(build)](Window& window, App& app) mutable {
        Entity<V> root = build(window, app);
        return AnyView::of(root);
    }));
    return WindowHandle<V>(any);
}

}
