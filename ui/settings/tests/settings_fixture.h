#pragma once

// An app on the headless platform whose settings live in a temporary data folder, on the
// dispatcher's manual clock, with the motion decided by the environment (no desktop asked).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/files.h"
#include "components/theme/theme.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/window_fixture.h"
#include "platform/settings/settings.h"
#include "ui/settings/current.h"

namespace ulvo_ui::settings::support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ulvo_platform::settings::Json;

constexpr auto PATIENCE = std::chrono::seconds(30);

struct SettingsFixture {
    base::testing::TempDir data;
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().string() };
    base::testing::ScopedEnv motion { "ULVO_REDUCE_MOTION", "0" };
    base::testing::ScopedEnv appearance { "ULVO_APPEARANCE", std::nullopt };
    ivra::testing::WindowFixture fx;

    SettingsFixture() { EXPECT_TRUE(ivra::testing::capture_logs()); }

    fs::path folder() const { return data / "UlvoOffice"; }
    fs::path shared_file() const { return folder() / "settings.json"; }
    fs::path own_file() const { return folder() / "ulvo-table" / "settings.json"; }

    // The theme the reload carries the appearance to, then the settings model.
    void init()
    {
        fx.update([](ivra::App& app) {
            ulvo_ivra_component::theme::Theme::init(app);
            settings_init(ulvo_platform::AppKind::UlvoTable, app);
        });
    }

    template<typename F>
    decltype(auto) update(F&& work)
    {
        return fx.update(std::forward<F>(work));
    }

    Current current()
    {
        return update([](ivra::App& app) { return app.global<Current>(); });
    }

    ivra::platform::HeadlessDispatcher& dispatcher() { return *fx.app.dispatcher; }

    // Runs main-thread work until `done` holds; false when it does not within the patience.
    bool run_until(std::function<bool()> const& done)
    {
        auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (!done()) {
            if (dispatcher().run_one())
                continue;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Lets what is queued start (and so set its timers) at the present instant, then moves on.
    void advance(std::chrono::milliseconds by)
    {
        dispatcher().run_until_parked();
        dispatcher().advance_clock(by);
        dispatcher().run_until_parked();
    }

    // The result of a task, run to its end.
    template<typename T>
    std::optional<T> finish(ivra::Task<T> task)
    {
        auto out = std::make_shared<std::optional<T>>();
        update([&](ivra::App& app) { app.foreground_executor().spawn(keep(std::move(task), out)).detach(); });
        if (!run_until([&] { return out->has_value(); }))
            return std::nullopt;
        return *out;
    }

    // The log lines since the last call that contain `part`.
    std::vector<std::string> logged(std::string const& part)
    {
        std::vector<std::string> found;
        for (auto& line : ivra::testing::take_logs())
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    template<typename T>
    static ivra::Task<void> keep(ivra::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        *out = co_await std::move(task);
    }
};

// Writes the file as another app would: whole, then moved over the old one.
inline void replace_file(fs::path const& file, std::string const& text)
{
    fs::create_directories(file.parent_path());
    auto temporary = file.parent_path() / ".test-new";
    base::testing::write_file(temporary, text);
    fs::rename(temporary, file);
}

inline Json read_json(fs::path const& file)
{
    return Json::parse(base::testing::read_file(file));
}

}
