#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "framework/platform/accessibility.h"

// Our own bridge to the desktop's accessibility bus: one application object per process, each window
// a frame under it. One adapter thread owns a private connection to the bus, keeps the newest tree of
// every window, answers every query from it and tells clients what changed from one tree to the
// next. The main thread only hands trees over.
namespace ivra::platform::atspi {

// Where a window lies on the screen, in device pixels. Asked on the adapter thread.
struct Placement {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
};

class Bridge;

// What the main thread and the adapter thread share of one window.
struct Slot {
    std::uint64_t key { 0 };
    accessibility::AdapterHandlers handlers;
    std::mutex mutex;
    std::optional<accessibility::TreeUpdate> pending;
    // Whether the window has the keyboard, as last told and not yet taken.
    std::optional<bool> activation;
    bool detached { false };
    // Held while the placement is asked, so that a closing window waits for an answer in flight
    // and is never asked again.
    std::mutex placement_mutex;
    std::function<Placement()> placement;
    bool placement_gone { false };

    std::optional<Placement> place();
};

// One window as the bridge knows it; the window's platform layer owns it and drops it on close.
class BridgeWindow {
public:
    BridgeWindow(std::shared_ptr<Bridge> bridge, std::shared_ptr<Slot> slot);
    ~BridgeWindow();
    BridgeWindow(BridgeWindow const&) = delete;
    BridgeWindow& operator=(BridgeWindow const&) = delete;

    // Keeps the tree as the window's newest; an older one not yet taken is dropped on the adapter's
    // thread. Never waits on the bus, and makes no system call while the adapter thread is
    // watching for trees (see `Options::linger`).
    void update(accessibility::TreeUpdate update);
    // The window gained or lost the keyboard: its frame's Active state, with the events clients
    // follow the active window by.
    void set_active(bool active);

private:
    std::shared_ptr<Bridge> m_bridge;
    std::shared_ptr<Slot> m_slot;
};

class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    struct Options {
        // The accessibility bus; none: AT_SPI_BUS_ADDRESS, else the session bus's org.a11y.Bus.
        std::optional<std::string> address;
        // The application's name, as clients list it.
        std::string name;
        // How long after a tree the adapter thread keeps looking for the next one by itself, every
        // `look` apart. Waking a sleeping thread costs the waker some 10 us, which a window's main
        // thread would pay in every frame; while trees keep coming the adapter thread finds them
        // on its own instead, the newest of each look (clients need no more than one a 60 Hz
        // frame). Each look costs the adapter thread about as much as a wake-up, so it stops
        // looking soon after the last tree and then sleeps until woken: an idle window costs
        // nothing.
        std::chrono::milliseconds linger { 1000 };
        std::chrono::milliseconds look { 16 };
    };

    // The process's one bridge, started by the first window that asks for it.
    static std::shared_ptr<Bridge> shared();
    static std::shared_ptr<Bridge> start(Options options);
    ~Bridge();
    Bridge(Bridge const&) = delete;
    Bridge& operator=(Bridge const&) = delete;

    std::unique_ptr<BridgeWindow> attach(accessibility::AdapterHandlers handlers, std::function<Placement()> placement);

    // For tests: whether the bridge is registered with the registry, whether a client has made it
    // build trees, and how many trees it has taken from windows and answered for.
    bool registered() const { return m_registered.load(); }
    bool active() const { return m_active.load(); }
    bool stopped() const { return m_stopped.load(); }
    std::uint64_t trees_taken() const { return m_trees_taken.load(); }
    // Whether the adapter thread sleeps until woken, and the number of its wake-ups so far: what an
    // idle window costs.
    bool sleeping() const { return m_sleeping.load(); }
    std::uint64_t wake_ups() const { return m_wake_ups.load(); }

private:
    friend class BridgeWindow;
    struct Loop;

    explicit Bridge(Options options);
    // Something for the adapter thread: woken at once, or, for a tree, only when it sleeps.
    void wake();
    void hand_over();
    void run();

    Options m_options;
    base::UniqueFd m_wake;
    // Signalled only when the bridge stops: new windows and trees must not end the bus look-up.
    base::UniqueFd m_stop;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Slot>> m_attached;
    std::vector<accessibility::TreeUpdate> m_dropped;
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_registered { false };
    std::atomic<bool> m_active { false };
    std::atomic<bool> m_stopped { false };
    // Set when there is something to take; the adapter thread clears it before taking.
    std::atomic<bool> m_changed { false };
    // Set by the adapter thread before it waits without a time limit.
    std::atomic<bool> m_sleeping { false };
    std::atomic<std::uint64_t> m_trees_taken { 0 };
    std::atomic<std::uint64_t> m_wake_ups { 0 };
    std::thread m_thread;
};

}
