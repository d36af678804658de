#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/desktop_selection.h"
#include "base/unique_fd.h"

struct wl_display;
struct wl_seat;
struct wl_surface;
struct wl_data_device_manager;
struct wl_data_device;
struct wl_data_offer;
struct wl_data_source;

namespace ivra::platform::wayland {

// Writes what we serve into the pipes readers hand us, on a thread of its own: a reader that takes
// its time, or never reads, must not hold the main loop. A reader that stops taking for a while is
// dropped, and one that closed its end costs a failed write, not the process.
class PipeWriter {
public:
    static constexpr auto STALL_LIMIT = std::chrono::seconds(5);

    PipeWriter();
    ~PipeWriter();
    PipeWriter(PipeWriter const&) = delete;
    PipeWriter& operator=(PipeWriter const&) = delete;

    void send(base::UniqueFd fd, std::shared_ptr<std::string const> data);

private:
    struct Job {
        base::UniqueFd fd;
        std::shared_ptr<std::string const> data;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    void loop();
    void wake();

    base::UniqueFd m_wake;
    std::mutex m_mutex;
    std::vector<Job> m_incoming;
    bool m_stop = false;
    std::thread m_thread;
};

// The seat's clipboard on the windows' own connection, and the drags that leave our windows.
// Events arrive on the main thread; the clipboard service calls in from any thread, so all state
// sits behind one lock, which no call holds while it waits for a reader or an owner.
class WaylandSelection final : public base::DesktopSelection {
public:
    // A read gives up when the owner sends nothing for this long, as the X11 clipboard does.
    static constexpr auto ANSWER_LIMIT = std::chrono::seconds(2);

    // `serial` answers the serial of the latest input event, none before the first. Without a seat
    // or a manager there is no clipboard: copies and drags fail and reads find nothing. The
    // selection takes the manager over.
    WaylandSelection(wl_display* display, wl_data_device_manager* manager, wl_seat* seat, std::function<std::optional<std::uint32_t>()> serial);
    ~WaylandSelection() override;

    // The connection is about to close: every proxy goes, and later calls fail.
    void close();

    base::Result<void> own(Offer offer) override;
    Owner owner() override;
    std::optional<std::vector<std::string>> types() override;
    base::Result<std::optional<std::string>> receive(std::string const& type) override;

    // Starts a drag from `origin` under the press with `serial`, offering these forms.
    base::Result<void> start_drag(Offer offer, wl_surface* origin, std::uint32_t serial);

    // Called by the listeners.
    void offer_announced(wl_data_offer* offer);
    void offer_type(wl_data_offer* offer, char const* type);
    void selection_changed(wl_data_offer* offer);
    void drag_entered(wl_data_offer* offer);
    void drag_left();
    void source_send(wl_data_source* source, char const* type, int fd);
    void source_ended(wl_data_source* source);

private:
    void forget_offer(wl_data_offer* offer);
    wl_data_source* make_source(Offer offer);

    wl_display* m_display;
    wl_data_device_manager* m_manager;
    std::function<std::optional<std::uint32_t>()> m_serial;

    std::mutex m_mutex;
    wl_data_device* m_device = nullptr;
    // Every offer the compositor announced and still lives, with the types it named.
    std::map<wl_data_offer*, std::vector<std::string>> m_offers;
    wl_data_offer* m_selection = nullptr;
    wl_data_offer* m_drag_offer = nullptr;
    // Every source of ours the compositor has not ended, clipboard and drag alike, with its forms:
    // a replaced clipboard source serves until the compositor cancels it.
    std::map<wl_data_source*, Offer> m_sources;
    // Our clipboard source while the compositor has not cancelled it.
    wl_data_source* m_source = nullptr;
    std::uint32_t m_source_serial = 0;
    bool m_closed = false;

    PipeWriter m_writer;
};

}
