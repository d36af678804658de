/*
 * Runs one print on a detached thread while the caller holds a PrintOperation. The conversation
 * measures the document's pages, sends PreparePrint with a matching paper, turns the answer into a
 * PrintPlan, builds the sheets and sends Print with the token from the first request. PDF work
 * runs as print jobs whose answers are awaited here, and D-Bus waits happen on the talking thread
 * itself. Both sides share a Control, through which the destructor of the operation wakes
 * whichever wait is under way.
 */
#include "platform/print/portal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "base/dbus/connection.h"
#include "base/log.h"
#include "platform/portal/request.h"
#include "platform/print/job.h"
#include "platform/print/plan.h"
#include "platform/print/sheets.h"

namespace ulvo_platform::print::linux {

using base::Error;
using base::Result;
using base::dbus::Connection;
using base::dbus::Message;
using base::dbus::Value;

namespace {

constexpr char const* TARGET = "ulvo_platform::print::linux";
constexpr char const* PRINT_INTERFACE = "org.freedesktop.portal.Print";
constexpr char const* TITLE = "Ulvo Office";

// An eventfd that stays readable once signalled.
class Signal {
public:
    Signal()
        : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    Signal(Signal const&) = delete;
    Signal& operator=(Signal const&) = delete;
    ~Signal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    void raise() const
    {
        // Nobody reads the counter back, so one write leaves the descriptor readable for every
        // later poll.
        std::uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof one);
    }

private:
    int m_fd;
};

// Owns the descriptor of the print file and closes it on any way out of the conversation.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() { ::close(m_fd); }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// One error for leaving, whether it was noticed during a PDF job or during a portal request.
Error abandoned() { return Error(base::ErrorKind::Interrupted, "the print was abandoned"); }

}

// Shared by the operation and its thread, so it lives until the later of the two lets go. The
// mutex guards left and close_job; stop is raised outside it.
struct PrintOperation::Control {
    Signal stop;
    std::mutex mutex;
    bool left { false };
    // Closes the receiver of the job under way, so a job that ends after the caller left knows it.
    std::function<void()> close_job;
};

namespace {

// A request's end: the results, or none when the user cancelled.
using RequestOutcome = std::optional<Value>;

// Runs on the talking thread from start to end. It holds the Control by shared pointer because the
// caller's PrintOperation may be gone long before run() returns.
class Conversation {
public:
    Conversation(std::filesystem::path path, std::shared_ptr<PrintOperation::Control> control)
        : m_path(std::move(path))
        , m_control(std::move(control))
    {
    }

    Result<bool> run();

private:
    template<typename T>
    Result<T> await_job(std::move_only_function<Result<T>()> job);
    Result<RequestOutcome> portal_request(Connection& bus, std::string const& method, std::vector<Value> args,
        std::vector<std::pair<std::string, Value>> options);

    std::filesystem::path m_path;
    std::shared_ptr<PrintOperation::Control> m_control;
};

template<typename T>
Result<T> Conversation::await_job(std::move_only_function<Result<T>()> job)
{
    // The receiver is shared because close_job keeps a handle on it that the destructor of the
    // operation may call from another thread.
    auto answer = std::make_shared<base::OneShotReceiver<Result<T>>>(TRY(run_print_job<T>(std::move(job))));
    // However this wait ends, the receiver stops waiting before the waker's signal goes away.
    struct Closer {
        PrintOperation::Control& control;
        base::OneShotReceiver<Result<T>>& answer;
        ~Closer()
        {
            std::lock_guard lock(control.mutex);
            control.close_job = nullptr;
            answer.close();
        }
    };
    // Declared before closer so that it is destroyed after it: the waker refers to this signal,
    // and closer must have shut the receiver by then.
    Signal ready;
    Closer closer { *m_control, *answer };
    {
        std::lock_guard lock(m_control->mutex);
        // The check and the registration share one lock. The caller either left earlier and is
        // seen here, or leaves later and finds close_job set.
        if (m_control->left)
            return abandoned();
        m_control->close_job = [answer] { answer->close(); };
    }
    answer->set_waker([&ready] { ready.raise(); });
    pollfd fds[2] = { { m_control->stop.fd(), POLLIN, 0 }, { ready.fd(), POLLIN, 0 } };
    // A wake-up proves nothing by itself, so done() is asked again after each poll. A signal
    // interrupting the poll just goes round once more.
    while (!answer->done()) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return Error::from_errno(errno, "cannot wait for the print job");
        if (fds[0].revents & POLLIN)
            return abandoned();
    }
    {
        // A job that finishes quickly skips the loop and never looks at stop. The destructor sets
        // left before it raises stop, so the flag catches a departure that the poll did not see.
        std::lock_guard lock(m_control->mutex);
        if (m_control->left)
            return abandoned();
    }
    auto value = answer->recv();
    if (!value)
        return Error::other("the print thread ended without an answer");
    return std::move(*value);
}

// Takes a nested dictionary out of the portal's results, checking its type first so that
// read_print_plan gets a real "a{sv}".
Result<Value> dictionary_result(Value const& results, std::string const& key)
{
    Value const* value = setting(results, key);
    if (!value)
        return Error::invalid_data(fmt::format("the portal gave no {}", key));
    if (value->signature() != "a{sv}")
        return Error::invalid_data(
            fmt::format("a D-Bus value of type {} where a{{sv}} was expected", value->signature()));
    return *value;
}

Result<RequestOutcome> Conversation::portal_request(Connection& bus, std::string const& method, std::vector<Value> args,
    std::vector<std::pair<std::string, Value>> options)
{
    // The stop descriptor goes into the wait, so dropping the operation also ends a dialog that
    // the user has left open.
    auto outcome = portal::request(bus, portal::Request { .interface = PRINT_INTERFACE, .method = method, .args = std::move(args), .options = std::move(options), .other_end_cancels = false, .what = std::nullopt },
        base::dbus::Wait { std::nullopt, m_control->stop.fd() });
    if (!outcome && outcome.error().kind() == base::ErrorKind::Interrupted)
        return abandoned();
    return outcome;
}

Result<bool> Conversation::run()
{
    // The job captures its own copy of the path, since after an abandoned print it may still run
    // when this conversation is gone.
    auto sizes = TRY(await_job<std::vector<sheets::PageSize>>([path = m_path] { return sheets::page_sizes(path); }));
    auto paper = sheets::choose_paper(sizes);
    if (!paper)
        return Error::invalid_input(fmt::format("{} has no pages", m_path.string()));
    LOG_INFO(TARGET, "print: paper {}x{} points", shortest(paper->first), shortest(paper->second));

    auto bus = Connection::session();
    if (!bus)
        return Error::other("no session bus for the print portal").with_cause(bus.error());

    auto prepared = TRY(portal_request(*bus, "PreparePrint",
        { "", TITLE, Value::dict({}), page_setup_dict(paper->first, paper->second) },
        { { "supported_output_file_formats", Value::strings({ "pdf" }) } }));
    if (!prepared) {
        // Cancelling is a normal end, reported as false and not as an error.
        LOG_INFO(TARGET, "print: the dialog was cancelled");
        return false;
    }

    Value const* token_value = setting(*prepared, "token");
    if (!token_value)
        return Error::invalid_data("the portal gave no print token");
    // The token ties the later Print call to the settings chosen in this dialog, so the portal
    // need not ask the user again.
    auto token = TRY(token_value->to<std::uint32_t>());
    auto settings = TRY(dictionary_result(*prepared, "settings"));
    auto page_setup = TRY(dictionary_result(*prepared, "page-setup"));

    auto plan = TRY(read_print_plan(settings, page_setup));
    LOG_INFO(TARGET, "print: {} copies, {}%, {} up", plan.copies, shortest(plan.scale * 100), plan.number_up);

    auto bytes = TRY(await_job<std::string>([path = m_path, plan] { return sheets::build_sheets(path, plan); }));
    // The descriptor is lent to the request below and stays owned here, so it must be open until
    // that call has returned.
    Fd file(TRY(sheets::print_file(bytes)));
    // The in-memory file now holds the PDF; dropping this string avoids keeping a large job twice
    // while the portal answers.
    bytes = {};

    auto printed = TRY(portal_request(*bus, "Print", { "", TITLE, base::dbus::UnixFd::borrow(file.get()) },
        { { "token", token } }));
    LOG_INFO(TARGET, "print: the portal took the job, printed {}", printed.has_value());
    return printed.has_value();
}

}

PrintOperation::PrintOperation(std::shared_ptr<Control> control, base::OneShotReceiver<base::Result<bool>> outcome)
    : m_control(std::move(control))
    , m_outcome(std::move(outcome))
{
}

PrintOperation::~PrintOperation()
{
    // A moved-from operation has no Control and must not abandon the print it handed on.
    if (!m_control)
        return;
    {
        std::lock_guard lock(m_control->mutex);
        // The flag goes first, then the receiver closes, then stop is raised: a thread woken by
        // either of the last two already finds left set.
        m_control->left = true;
        if (m_control->close_job)
            m_control->close_job();
    }
    m_control->stop.raise();
}

PrintOperation print_via_portal(std::filesystem::path path)
{
    auto control = std::make_shared<PrintOperation::Control>();
    auto [sender, receiver] = base::one_shot<Result<bool>>();
    struct Start {
        std::filesystem::path path;
        std::shared_ptr<PrintOperation::Control> control;
        base::OneShotSender<Result<bool>> sender;
    };
    // Shared between the thread and this function so that the sender is still here for the catch
    // block when the thread cannot be started.
    auto start = std::make_shared<Start>(std::move(path), control, std::move(sender));
    try {
        std::thread([start] {
            ::pthread_setname_np(::pthread_self(), "ulvo-print-talk");
            Conversation conversation(start->path, start->control);
            // Goes nowhere when the print was abandoned.
            std::move(start->sender).send(conversation.run());
        }).detach();
    } catch (std::system_error const& error) {
        // The caller hears of a failed start the same way as of any other outcome, through the
        // receiver.
        std::move(start->sender).send(Error::from_errno(error.code().value()));
    }
    return PrintOperation(std::move(control), std::move(receiver));
}

}
