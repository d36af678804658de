#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/platform/headless/headless_platform.h"

namespace ivra::testing {

// A headless App with its dispatcher; the test thread is the main thread.
struct AppFixture {
    std::shared_ptr<platform::HeadlessDispatcher> dispatcher = std::make_shared<platform::HeadlessDispatcher>(2);
    std::shared_ptr<platform::headless::HeadlessPlatform> platform = std::make_shared<platform::headless::HeadlessPlatform>(dispatcher);
    std::shared_ptr<AppCell> cell = App::create(platform);

    AppFixture() = default;
    // An App whose background executor runs this many jobs at once.
    explicit AppFixture(std::size_t worker_count)
        : dispatcher(std::make_shared<platform::HeadlessDispatcher>(worker_count))
    {
    }
    // An App whose text is shaped and drawn with the given face rather than the system's fonts.
    explicit AppFixture(std::shared_ptr<platform::PlatformTextSystem> text_system)
        : platform(with_text_system(dispatcher, std::move(text_system)))
    {
    }

    static std::shared_ptr<platform::headless::HeadlessPlatform> with_text_system(std::shared_ptr<platform::HeadlessDispatcher> const& dispatcher,
        std::shared_ptr<platform::PlatformTextSystem> text_system)
    {
        auto platform = std::make_shared<platform::headless::HeadlessPlatform>(dispatcher);
        platform->set_text_system(std::move(text_system));
        return platform;
    }

    template<typename F>
    decltype(auto) update(F&& work)
    {
        auto app = cell->borrow_mut();
        return app->update(std::forward<F>(work));
    }
};

// What happened, in order.
using Trace = std::vector<std::string>;

// A state that writes to the trace when it is destroyed.
struct Traced {
    Trace* trace { nullptr };
    std::string name;
    int value { 0 };

    Traced(Trace* trace, std::string name, int value = 0)
        : trace(trace)
        , name(std::move(name))
        , value(value)
    {
    }
    Traced(Traced&& other) noexcept
        : trace(std::exchange(other.trace, nullptr))
        , name(std::move(other.name))
        , value(other.value)
    {
    }
    ~Traced()
    {
        if (trace)
            trace->push_back(name + " destroyed");
    }
};

}
