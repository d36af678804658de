#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/executor/task.h"
#include "framework/platform/dispatcher.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::feedback {

// The icon, colour and accessibility role of a notice.
enum class Tone : std::uint8_t { Info = 0,
    Success = 1,
    Warning = 2,
    Danger = 3 };

std::string_view tone_name(Tone tone);

using Handler = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

}

namespace ulvo_ivra_component::feedback::toast {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::feedback::toast";
// The most toasts shown at once; leaving ones do not count.
inline constexpr std::size_t LIVE_LIMIT = 4;

struct Toast {
    // Absent: stays until dismissed.
    std::optional<ivra::platform::Duration> duration;
    ivra::SharedString message;
    std::optional<ivra::SharedString> detail;
    std::optional<std::pair<ivra::SharedString, Handler>> action;
    // Adds the Undo button and, with a duration, the countdown bar.
    Handler undo;
    std::optional<Tone> tone;
};

struct ToastEntry {
    ivra::platform::Duration remaining {};
    Toast toast;
    std::optional<ivra::platform::Instant> started;
    // The auto-dismiss timer or the exit delay: replacing it cancels the old one.
    std::optional<ivra::Task<void>> timer;
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    bool leaving = false;
};

// A window's stack of notices: their timers, their exits, and the pause while the pointer rests on
// them.
class Toaster {
public:
    std::vector<ToastEntry> entries;
    std::uint64_t next_id = 1;
    bool held = false;

    std::uint64_t push(Toast toast, ivra::Context<Toaster>& cx);
    void dismiss(std::uint64_t id, ivra::Context<Toaster>& cx);
    void set_held(bool held, ivra::Context<Toaster>& cx);
    // Whether a toast with the id is shown and not leaving.
    bool live(std::uint64_t id) const;

private:
    void start_timer(ToastEntry& entry, ivra::Context<Toaster>& cx);
};

// Draws a toaster's stack at the window's bottom-right corner, above everything.
class ToastViewport {
public:
    ToastViewport(ivra::ElementId id, ivra::Entity<Toaster> toaster)
        : m_id(std::move(id))
        , m_toaster(std::move(toaster))
    {
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::Entity<Toaster> m_toaster;
};

}
