/*
 * The fixture lets tests run the update code without a network, a real installer or the user's
 * data folder. FakeService hands out a Service whose functions read and count in the fake's own
 * fields, so a test can change the answers while the app holds the service. UpdatesFixture draws
 * the banner in a headless window, gives access to the shared Updates state and collects its
 * events as text. A test calls make, or runs a launch check that makes the state, before it uses
 * state or in_updates. It then calls settle to let started work finish.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/files.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"
#include "framework/platform/headless/headless_window.h"
#include "ui/updates/updates.h"

namespace ulvo_ui::updates::testing {

// A service whose answers the test gives: the checks' answers in order, a download that reports
// the fractions it is given and then ends as told, and the starts it was asked for. A `stepped`
// download instead reports what the test feeds it, one at a time, until the test ends it.
struct FakeService {
    // Held by fetch, download, feed and end around the fields they share, because a download runs
    // off the test's thread while the test feeds it.
    std::mutex mutex;
    bool stepped = false;
    // Both sides wait on this one condition, the download for something fed and the test for its
    // report. Each change therefore wakes all waiters, and each waiter checks its own condition.
    std::condition_variable moved;
    // An empty entry marks the end of the download, so a fraction of 0 remains a value like any
    // other.
    std::deque<std::optional<float>> fed;
    // Counts only the stepped fractions, each after the sink has returned.
    std::size_t reported = 0;
    std::vector<base::Result<std::optional<Release>>> answers;
    std::size_t fetches = 0;
    std::vector<float> fractions;
    base::Result<std::filesystem::path> downloaded = std::filesystem::path("/data/updates/app-0.1.7.tar.gz");
    std::size_t downloads = 0;
    base::Result<std::filesystem::path> executable = std::filesystem::path("/home/ann/Apps/UlvoTable.app/bin/ulvo-table");
    std::optional<base::Error> start_error;
    std::vector<std::vector<std::string>> started;

    // The functions hold a pointer to this fake, so it must stay in place and outlive the service.
    // Changes to answers, downloaded, executable or start_error reach a service already handed
    // out, while can_install is fixed at this call.
    std::shared_ptr<Service const> service(bool can_install = false)
    {
        Service made;
        made.fetch = [this](ulvo_platform::AppKind) -> base::Result<std::optional<Release>> {
            std::lock_guard lock(mutex);
            // Running out of answers gives an error and leaves the count as it is.
            if (answers.empty())
                return base::Error::other("the test gave no answer");
            auto answer = answers.front();
            answers.erase(answers.begin());
            ++fetches;
            return answer;
        };
        made.download = [this](Release const&, ulvo_platform::AppKind, ProgressSink const& sink) {
            std::vector<float> sent;
            {
                std::lock_guard lock(mutex);
                ++downloads;
                // The fractions are copied under the lock and sent after it is released, so the
                // sink's code never runs while the mutex is held.
                sent = fractions;
            }
            for (float fraction : sent)
                sink(fraction);
            std::unique_lock lock(mutex);
            while (stepped) {
                moved.wait(lock, [&] { return !fed.empty(); });
                auto next = fed.front();
                fed.pop_front();
                if (!next)
                    break;
                // The lock is let go while the sink runs, so that the sink may take as long as it
                // needs without blocking feed or end.
                lock.unlock();
                sink(*next);
                lock.lock();
                // Counted only after the sink has returned. This is what lets a test rely on the
                // value having been passed on when feed comes back.
                ++reported;
                moved.notify_all();
            }
            return downloaded;
        };
        made.executable = [this] { return executable; };
        made.start = [this](std::vector<std::string> const& argv) -> base::Result<void> {
            if (start_error)
                return *start_error;
            started.push_back(argv);
            return {};
        };
        made.can_install = can_install;
        return std::make_shared<Service const>(std::move(made));
    }

    // Hands the stepped download a fraction and returns once it was reported.
    void feed(float fraction)
    {
        std::unique_lock lock(mutex);
        // The total that will be reached once this value is through. With 2 reported and nothing
        // queued it is 3, and the wait below ends when the download has counted its third value.
        auto after = reported + fed.size() + 1;
        fed.push_back(fraction);
        moved.notify_all();
        moved.wait(lock, [&] { return reported == after; });
    }
    // Ends the stepped download as `downloaded` says.
    void end()
    {
        std::lock_guard lock(mutex);
        // Only queues the end mark and returns. The download may still be running afterwards, so
        // the test has to let the app run before it looks at the result.
        fed.push_back(std::nullopt);
        moved.notify_all();
    }
};

inline Release release(char const* version)
{
    // The version text must be one that parses, as the result is used unchecked. The digest is 64
    // letters long, the length of a SHA-256 in hex, and equal for every version, so two releases
    // made here differ in version and address only.
    return { *ulvo_platform::update::Version::parse(version), std::string("https://releases.example/ulvo-table-") + version + ".tar.gz", std::string(64, 'a') };
}

// A headless window that shows the app's update state (the banner) once there is one, with the
// data folder in a folder of the test's own.
struct UpdatesFixture : ulvo_ivra_component::testing::ComponentFixture {
    UpdatesFixture()
        : ComponentFixture(
            [](ivra::Window&, ivra::App& app) {
                auto box = ivra::testing::at(0, 0, 800, 200);
                // Asked again at each drawing, so a state made later shows up at the next redraw;
                // until then the box is empty.
                if (app.has_global<GlobalUpdates>())
                    box = std::move(box).child(ivra::into_element(ivra::AnyView::of(app.global<GlobalUpdates>().entity)));
                return box;
            },
            { ivra::px(800), ivra::px(200) })
    {
        redraw();
    }

    // Must match the folder the app derives from XDG_DATA_HOME, which data_home below points at
    // this fixture's own folder.
    std::filesystem::path data_folder() const { return data.path() / "UlvoOffice" / "ulvo-table"; }
    std::optional<ivra::Entity<Updates>> entity()
    {
        return update([](ivra::App& app) -> std::optional<ivra::Entity<Updates>> {
            if (!app.has_global<GlobalUpdates>())
                return std::nullopt;
            return app.global<GlobalUpdates>().entity;
        });
    }
    // Needs a state, as the entity is used unchecked. The reference leads into the app's own copy,
    // so a reference kept over later updates shows the new values.
    Updates const& state()
    {
        auto made = entity();
        return update([&](ivra::App& app) -> Updates const& { return app.read(*made); });
    }
    template<typename F>
    auto in_updates(F&& work)
    {
        auto made = entity();
        // Passes on whatever the work returns, so a test can change the state or ask it something
        // through the same call.
        return update([&](ivra::App& app) { return app.update_entity(*made, [&](Updates& state, ivra::Context<Updates>& cx) { return work(state, cx); }); });
    }
    // Makes the update state directly, as a launch in a home bundle does.
    void make(std::shared_ptr<Service const> service)
    {
        update([&](ivra::App& app) {
            auto made = app.new_entity<Updates>([&](auto&) {
                // Only the folder and the service are set. No check runs and no note is read, so
                // the test decides the offer and the stage itself.
                Updates state;
                state.app_folder = "/home/ann/Apps/UlvoTable.app";
                state.service = std::move(service);
                return state;
            });
            app.set_global(GlobalUpdates { made });
        });
        events.clear();
        update([&](ivra::App& app) {
            app.subscribe_event(app.global<GlobalUpdates>().entity.entity_id(), ivra::EventListener { ivra::type_id<UpdatesEvent>(), [this](void const* event, ivra::App&) {
                                                                                                         auto const& ended = *static_cast<UpdatesEvent const*>(event);
                                                                                                         // An event without an error means that a manual
                                                                                                         // check found nothing newer; it is kept as "latest".
                                                                                                         // Errors keep their text after "failed: ".
                                                                                                         events.push_back(ended.error ? "failed: " + *ended.error : "latest");
                                                                                                         return true;
                                                                                                     } })
                .detach();
        });
    }
    void settle()
    {
        // Work that finishes can start more work or a timer that is due at once, so one pass is
        // not enough. The clock moves by zero, which leaves timers with a real delay waiting.
        for (int i = 0; i < 8; ++i) {
            app.dispatcher->run_until_parked();
            advance(std::chrono::milliseconds(0));
        }
        redraw();
    }
    // The banner's buttons and text as a screen reader finds them.
    std::vector<std::string> shown()
    {
        // The accessibility tree has to be switched on before the redraw that fills it; the newest
        // update is then the one for the current frame.
        platform_window().simulate_a11y_activation();
        redraw();
        std::vector<std::string> found;
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::Button)
                found.push_back(node.label.value_or(""));
        // Sorted by label, so expected lists do not depend on the layout. Capitals come before
        // small letters, which puts "Download" and "Restart to update" ahead of "x".
        std::ranges::sort(found);
        return found;
    }
    std::optional<ivra::platform::accessibility::NodeId> button(std::string const& label)
    {
        platform_window().simulate_a11y_activation();
        redraw();
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::Button && node.label == label)
                return id;
        return std::nullopt;
    }

    // Presses the banner's button as a screen reader does; false when there is none.
    bool press(std::string const& label)
    {
        auto found = button(label);
        if (!found)
            return false;
        // The press runs the handlers but draws nothing, so a test can still ask afterwards
        // whether a new frame was wanted.
        platform_window().simulate_a11y_action({ ivra::platform::accessibility::Action::Click, *found, std::nullopt });
        app.dispatcher->run_until_parked();
        return true;
    }

    base::testing::TempDir data;
    // Declared after data because it needs that path, and so destroyed before it: the variable
    // stops naming the folder before the folder goes.
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().native() };
    std::vector<std::string> events;
};

}
