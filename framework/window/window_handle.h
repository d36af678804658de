#pragma once

#include <type_traits>
#include <utility>

#include "base/error.h"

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

    // `work(root, window, app)` inside an update of the window. "window not found" when it is gone,
    // and an error when its root is no longer a `V`: reading another view as one would misread it.
    template<typename F>
    auto update(App& app, F&& work) const
    {
        using R = std::invoke_result_t<F&, Entity<V>&, Window&, App&>;
        constexpr bool is_void = std::is_void_v<R>;
        using Out = std::conditional_t<is_void, base::Result<void>, base::Result<R>>;
        auto result = app.update_window(m_any.id, [&](AnyView const& root, Window& window, App& app) -> Out {
            if (root.entity().entity_type() != type_id<V>())
                return base::Error::invalid_data("the type of the window's root view has changed");
            Entity<V> typed(root.entity());
            if constexpr (is_void) {
                work(typed, window, app);
                return {};
            } else {
                return work(typed, window, app);
            }
        });
        if (!result)
            return Out(std::unexpected(base::Error::not_found("window not found")));
        return std::move(*result);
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
