#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "base/one_shot.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/app/entity.h"
#include "framework/window/window_handle.h"
#include "platform/instance/door.h"
#include "ui/opening/arrival.h"

// Every document the app opens comes through one ordered queue of absolute paths: the launch
// files first, then each later launch's files together, then what the desktop asks for.
namespace ulvo_ui::opening {

// An absolute path as bytes.
using Path = std::string;

// Who decides a hand-over: the main thread claims it to open its files, or the caller's wait
// gives it up. Whichever comes first wins, so a caller told "not taken" never sees them open.
class Claim {
public:
    // The main thread's side: true when the caller still waits.
    bool claim();
    // The caller's side: true when the main thread had not claimed it.
    bool give_up();

private:
    enum class State { Waiting,
        Claimed,
        GivenUp };
    std::mutex m_mutex;
    State m_state { State::Waiting };
};

struct HandOverRequest {
    std::vector<Path> paths;
    std::shared_ptr<Claim> claim;
    base::OneShotSender<std::monostate> taken;
};

// The handed-over paths the app opens: absolute and free of NUL bytes; the others are logged
// and dropped.
std::vector<Path> usable_paths(std::vector<std::filesystem::path> const& paths);

// The door's callback, on a caller's thread: queues the paths for the main thread and answers
// whether it took them within `wait`.
bool accept_hand_over(base::Sender<HandOverRequest> const& queue, std::vector<std::filesystem::path> const& paths,
    std::chrono::microseconds wait = std::chrono::seconds(5));

// The main thread's step for one request: claimed, its paths go into the open queue in order and
// the caller is told; a request its caller gave up is dropped with a warning. True when claimed.
bool forward_hand_over(HandOverRequest request, base::Sender<Path> const& open);

// The open queue's receiving end until the document window takes it.
struct Asked {
    std::optional<base::Receiver<Path>> waiting;
};

// What the start hands the main window: the two queues' ends.
struct Listener {
    base::Receiver<HandOverRequest> hand_overs;
    base::Sender<Path> open_sender;
    base::Receiver<Path> open_receiver;
};

// Queues the launch paths, starts the thread "instance door" that serves `door` (when this copy
// has one) and returns the queues' ends.
base::Result<Listener> start_open_listener(std::vector<Path> launch_paths, std::optional<ulvo_platform::instance::door::Door> door);

// The paths waiting in the open queue now, without waiting. Before `on_open` only.
std::vector<Path> launch_files(ivra::App& app);

// The one consumer of the open queue: `handler` runs on the main thread for each path, in order,
// inside an update of `entity`.
template<typename T>
void on_open(ivra::App& app, ivra::Entity<T> entity, std::function<void(T&, Path, ivra::Context<T>&)> handler);

// Forwards the hand-overs into the open queue, bringing the window to the front for each.
void pump_hand_overs(base::Receiver<HandOverRequest> hand_overs, base::Sender<Path> open, ivra::AnyWindowHandle window, ivra::App& app);

// The desktop's open requests: each local file URL goes into the open queue, the rest are logged.
void open_system_urls(base::Sender<Path> const& open, std::vector<std::string> const& urls);

namespace detail {

// Takes the receiving end out of `Asked`; stops the program when it was taken before.
base::Receiver<Path> take_open_queue(ivra::App& app);

}

template<typename T>
void on_open(ivra::App& app, ivra::Entity<T> entity, std::function<void(T&, Path, ivra::Context<T>&)> handler)
{
    auto receiver = std::make_shared<base::Receiver<Path>>(detail::take_open_queue(app));
    auto arrival = std::make_shared<Arrival>();
    receiver->set_waker(arrival->raiser());
    auto task = [](std::shared_ptr<base::Receiver<Path>> receiver, std::shared_ptr<Arrival> arrival, ivra::Entity<T> entity,
                    std::function<void(T&, Path, ivra::Context<T>&)> handler, ivra::AsyncContext cx) -> ivra::Task<void> {
        for (;;) {
            while (auto path = receiver->try_recv()) {
                auto ran = cx.update_entity(entity.downgrade(), [&](T& state, ivra::Context<T>& context) { handler(state, std::move(*path), context); });
                if (!ran)
                    co_return;
            }
            if (receiver->closed())
                co_return;
            co_await arrival->wait();
        }
    };
    app.foreground_executor().spawn(task(std::move(receiver), std::move(arrival), std::move(entity), std::move(handler), app.to_async())).detach();
}

}
