/*
 * Brings files from the launch, from later launches and from the desktop into one queue of paths.
 * A hand-over crosses threads: accept_hand_over queues a request on the door's side and waits,
 * while the pump task on the main thread raises the window and calls forward_hand_over. The shared
 * Claim settles a race between the caller's time-out and the main thread. The receiving end sits
 * in the Asked global, where launch_files may read it until take_open_queue removes it.
 */
#include "ui/opening/opening.h"

#include <pthread.h>
#include <thread>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/portal/file_chooser.h"

namespace ulvo_ui::opening {

namespace {

constexpr char const* TARGET = "ulvo_ui::opening";

}

bool Claim::claim()
{
    // The test and the change happen under one lock, and no state leads back to Waiting, so at
    // most one of claim and give_up returns true.
    std::lock_guard lock(m_mutex);
    if (m_state != State::Waiting)
        return false;
    m_state = State::Claimed;
    return true;
}

bool Claim::give_up()
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Waiting)
        return false;
    m_state = State::GivenUp;
    return true;
}

std::vector<Path> usable_paths(std::vector<std::filesystem::path> const& paths)
{
    std::vector<Path> usable;
    for (auto const& path : paths) {
        auto const& bytes = path.native();
        // The empty test comes first because front() needs at least one byte.
        if (bytes.empty() || bytes.front() != '/' || bytes.find('\0') != std::string::npos) {
            LOG_WARN(TARGET, "run: a handed-over path is not absolute, so it is not opened");
            continue;
        }
        usable.push_back(bytes);
    }
    return usable;
}

bool accept_hand_over(base::Sender<HandOverRequest> const& queue, std::vector<std::filesystem::path> const& paths, std::chrono::microseconds wait)
{
    auto [taken, answer] = base::one_shot<std::monostate>();
    // Shared with the request, so the caller can still give up after the main thread has destroyed
    // its copy.
    auto claim = std::make_shared<Claim>();
    if (!queue.send(HandOverRequest { usable_paths(paths), claim, std::move(taken) }))
        return false;
    if (answer.recv_for(wait))
        return true;
    // No answer within the wait, or the request was dropped: whichever side decides first wins.
    // When the main thread claimed it, it has queued the paths in the same step.
    return !claim->give_up();
}

bool forward_hand_over(HandOverRequest request, base::Sender<Path> const& open)
{
    // Claim before queueing: from here on give_up returns false, so the caller cannot be told "not
    // taken" while the paths go in.
    if (!request.claim->claim()) {
        LOG_WARN(TARGET, "run: a hand-over came after its caller stopped waiting, so its files are not opened");
        return false;
    }
    // A path is only lost when nothing reads the queue any more.
    (void)open.send_all(std::move(request.paths));
    (void)std::move(request.taken).send({});
    return true;
}

base::Result<Listener> start_open_listener(std::vector<Path> launch_paths, std::optional<ulvo_platform::instance::door::Door> door)
{
    // The launch paths go in before the door's thread exists, so they stand ahead of every
    // hand-over.
    auto [open_sender, open_receiver] = base::channel<Path>();
    (void)open_sender.send_all(std::move(launch_paths));
    auto [hand_over_sender, hand_over_receiver] = base::channel<HandOverRequest>();
    if (door) {
        try {
            // The detached thread owns the door and the sender by move, as it may outlive this
            // call. std::thread throws when the system cannot start one, and that becomes the
            // returned error.
            std::thread([door = std::move(*door), queue = std::move(hand_over_sender)]() mutable {
                ::pthread_setname_np(::pthread_self(), "instance door");
                ulvo_platform::instance::door::serve_door(std::move(door), [queue = std::move(queue)](ulvo_platform::instance::door::Paths paths) {
                    return accept_hand_over(queue, paths);
                });
            }).detach();
        } catch (std::system_error const& error) {
            return base::Error::from_errno(error.code().value());
        }
    }
    return Listener { std::move(hand_over_receiver), std::move(open_sender), std::move(open_receiver) };
}

namespace detail {

base::Receiver<Path> take_open_queue(ivra::App& app)
{
    if (!app.has_global<Asked>() || !app.global<Asked>().waiting)
        base::fatal("on_open runs once per app");
    auto receiver = std::move(*app.global_mut<Asked>().waiting);
    // A moved-from optional still counts as holding a value; only the reset makes a second call
    // fail the check above.
    app.global_mut<Asked>().waiting.reset();
    return receiver;
}

}

std::vector<Path> launch_files(ivra::App& app)
{
    if (!app.has_global<Asked>() || !app.global<Asked>().waiting)
        base::fatal("launch_files comes before on_open");
    auto& receiver = *app.global_mut<Asked>().waiting;
    std::vector<Path> paths;
    // Paths read here leave the queue, so the handler given to on_open later does not get them
    // again.
    while (auto path = receiver.try_recv())
        paths.push_back(std::move(*path));
    return paths;
}

namespace {

// The coroutine takes its parameters by value because it goes on running after pump_hand_overs has
// returned.
ivra::Task<void> pump(std::shared_ptr<base::Receiver<HandOverRequest>> hand_overs, std::shared_ptr<Arrival> arrival, base::Sender<Path> open,
    ivra::AnyWindowHandle window, ivra::AsyncContext cx)
{
    for (;;) {
        // Empty the queue before looking at closed() or waiting. A request that arrives after the
        // last look raises the arrival, which keeps the raise, so the wait ends at once.
        while (auto request = hand_overs->try_recv()) {
            auto raised = cx.update([&](ivra::App& app) {
                app.activate(true);
                return app.update_window(window.id, [](ivra::Window& window, ivra::App&) { window.activate_window(); }).has_value();
            });
            if (!raised) {
                // Dropped unanswered: the caller learns at once that nothing was taken.
                LOG_WARN(TARGET, "run: the main window is gone, so a hand-over is refused: {}", "window not found");
                // The request ends with this pass, its claim still Waiting, so the caller's
                // give_up succeeds and accept_hand_over returns false.
                continue;
            }
            forward_hand_over(std::move(*request), open);
        }
        if (hand_overs->closed())
            co_return;
        co_await arrival->wait();
    }
}

}

void pump_hand_overs(base::Receiver<HandOverRequest> hand_overs, base::Sender<Path> open, ivra::AnyWindowHandle window, ivra::App& app)
{
    auto receiver = std::make_shared<base::Receiver<HandOverRequest>>(std::move(hand_overs));
    auto arrival = std::make_shared<Arrival>();
    // Set before the task starts, so no send can fall between its first look and its wait
    // unnoticed. The arrival must already be in a shared_ptr, since raiser() takes a weak
    // reference from it.
    receiver->set_waker(arrival->raiser());
    app.foreground_executor().spawn(pump(std::move(receiver), std::move(arrival), std::move(open), window, app.to_async())).detach();
}

void open_system_urls(base::Sender<Path> const& open, std::vector<std::string> const& urls)
{
    for (auto const& url : urls) {
        auto path = ulvo_platform::portal::path_of_file_uri(url);
        if (!path) {
            LOG_WARN(TARGET, "run: not a file URL, ignored");
            continue;
        }
        LOG_INFO(TARGET, "run: the system asks to open a file");
        (void)open.send(std::move(*path));
    }
}

}
