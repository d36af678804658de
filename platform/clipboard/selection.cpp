/*
 * Holds the clipboard for other programs and fetches theirs, either through the selection that
 * base::desktop_selection() gives or, without one, as an X11 client. On the X11 path one thread
 * drives the connection: the public methods hand it a job and wait for the result. Between jobs,
 * and while a job waits for an event, that thread serves other programs from the held offer. Data
 * too large for one request travels in pieces, each asked for by deleting the property that
 * carried the one before.
 */
#include "platform/clipboard/selection.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include <xcb/xcb.h>

#include "base/log.h"
#include "base/unique_fd.h"

namespace ulvo_platform::clipboard {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char const* LOG_TARGET = "ulvo_platform::clipboard";
// A read must never hang behind an owner that does not answer or stops sending.
constexpr auto ANSWER_LIMIT = 2s;
// A requestor that stops taking a large transfer is dropped, so what it held is freed.
constexpr auto STALL_LIMIT = 5s;
// At most this much is set aside ahead of a transfer in pieces, whatever size the owner announces.
constexpr std::size_t MAX_RESERVED = 64u << 20;

// These index both NAMES and m_atoms, so a new entry needs its string at the same place in NAMES,
// and NAME_COUNT must stay last.
enum Name : std::size_t {
    CLIPBOARD,
    TARGETS,
    TIMESTAMP,
    INCR,
    UTF8_STRING,
    TEXT_PLAIN_UTF8,
    TEXT_HTML,
    IMAGE_PNG,
    // Where answers to our own requests land.
    RECEIVED,
    // Touched to learn the server's time.
    STAMP,
    NAME_COUNT,
};

constexpr std::array<char const*, NAME_COUNT> NAMES {
    "CLIPBOARD",
    "TARGETS",
    "TIMESTAMP",
    "INCR",
    "UTF8_STRING",
    "text/plain;charset=utf-8",
    "text/html",
    "image/png",
    "ULVO_CLIPBOARD",
    "ULVO_TIMESTAMP",
};

// Owns a reply from xcb, which is allocated with malloc and left to the caller to free. A copy
// would free it twice, so one is built in place and never copied.
template<typename T>
struct Freed {
    T* value;
    ~Freed() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// The top bit marks an event that a client sent with SendEvent, as a selection's owner does with
// its answer. Without the mask, 0x9F would not be seen as SelectionNotify, which is 0x1F.
std::uint8_t type_of(xcb_generic_event_t const* event)
{
    return event->response_type & 0x7f;
}

base::Error broken()
{
    return base::Error::other("the connection to the X server broke");
}

// A transfer in pieces to one requestor, for data larger than one request may carry.
struct Transfer {
    // The requestor and the property together identify a transfer; one window may have several
    // running on different properties.
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    // Shared with the offer, so the bytes outlive it: a transfer under way can finish after the
    // clipboard has changed hands.
    std::shared_ptr<std::string const> data;
    std::size_t sent = 0;
    // Moved on with each piece taken, so it limits the pause between pieces and not the whole
    // transfer.
    Clock::time_point deadline;
};

}

// Everything here but the job hand-over runs on the selection thread: serving, the held offer
// and every request on the connection, so no event is ever read by a thread that does not expect it.
class Selection::Engine {
public:
    // The thread uses the connection until it ends, so it is joined before the connection closes.
    // It is not joinable when open() failed before starting it.
    ~Engine()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        wake();
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    base::Result<void> open()
    {
        int screen_number = 0;
        // Cleared so that an old errno is not reported as the cause; it is read back before any
        // other call can change it.
        errno = 0;
        m_connection = xcb_connect(nullptr, &screen_number);
        if (int const code = xcb_connection_has_error(m_connection)) {
            int const cause = errno;
            char const* display = std::getenv("DISPLAY");
            return base::Error::not_found(fmt::format("cannot connect to the X display {} (connection error {}, {})", display ? display : "(none)", code, cause ? std::strerror(cause) : "no system error"));
        }
        // The display string may name a screen other than the first, and the window must be made
        // under that screen's root.
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen_number && screens.rem; ++i)
            xcb_screen_next(&screens);
        // All the requests go out before the first reply is waited for, which costs about one
        // round trip instead of one for every name.
        std::array<xcb_intern_atom_cookie_t, NAME_COUNT> cookies;
        for (std::size_t i = 0; i < NAME_COUNT; ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(NAMES[i])), NAMES[i]);
        for (std::size_t i = 0; i < NAME_COUNT; ++i) {
            Freed reply { xcb_intern_atom_reply(m_connection, cookies[i], nullptr) };
            if (!reply)
                return broken();
            m_atoms[i] = reply->atom;
        }
        m_window = xcb_generate_id(m_connection);
        // Both own() and convert() wait for property changes on this window; without this mask the
        // server would not report them and the waits would time out.
        std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // Above this, data moves in pieces; a ChangeProperty request carries 24 bytes of its own.
        m_max_property = std::size_t(xcb_get_setup(m_connection)->maximum_request_length) * 4 - 24;
        m_wake = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_wake)
            return base::Error::from_errno(errno, "cannot make the clipboard's wake-up");
        xcb_flush(m_connection);
        // Started last, because from here on the connection and the fields set above belong to the
        // new thread.
        m_thread = std::thread([this] { loop(); });
        return {};
    }

    // Runs the call on the selection thread and waits for its result.
    template<typename T>
    base::Result<T> run(std::function<base::Result<T>()> call)
    {
        // The job refers to this promise and to the caller's arguments on the caller's stack, so
        // run() must not return before the job has run. Waiting on the future ensures that, and
        // loop() runs a job still in the slot when it ends.
        std::promise<base::Result<T>> promise;
        auto result = promise.get_future();
        {
            std::lock_guard lock(m_mutex);
            // Tested under the same lock that loop() ends under: a job is either stored in time to
            // be picked up or refused here, and so never left waiting.
            if (m_ended)
                return broken();
            m_job = [&] { promise.set_value(call()); };
        }
        wake();
        return result.get();
    }

    // Appending nothing to a property of our own makes the server report a change that carries its
    // time. The selection is then taken at that time, and the server is asked whether that worked,
    // since SetSelectionOwner has no reply and is silently ignored when the time is too old.
    base::Result<void> own(Offer offer)
    {
        // The selection is taken at a real server time, so requests made before it can be told apart.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms[STAMP], XCB_ATOM_INTEGER, 32, 0, nullptr);
        // Requests that arrive during this wait are still answered from the old offer, which is
        // right as long as the selection has not been taken anew.
        auto stamp = await(Clock::now() + ANSWER_LIMIT, [&](xcb_generic_event_t const* event) {
            auto const* notify = reinterpret_cast<xcb_property_notify_event_t const*>(event);
            return type_of(event) == XCB_PROPERTY_NOTIFY && notify->window == m_window && notify->atom == m_atoms[STAMP];
        });
        if (!stamp)
            return xcb_connection_has_error(m_connection) ? broken() : base::Error::timed_out("the X server gave no time");
        auto time = reinterpret_cast<xcb_property_notify_event_t const*>(stamp.get())->time;
        xcb_set_selection_owner(m_connection, m_window, m_atoms[CLIPBOARD], time);
        Freed owner { xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_atoms[CLIPBOARD]), nullptr) };
        if (!owner)
            return broken();
        if (owner->owner != m_window) {
            m_held.clear();
            return base::Error::other("another program holds the clipboard");
        }
        // No event is dispatched between taking the selection and this line, so a request for the
        // new content cannot be answered with the old. The offer and its time change together, as
        // serve() uses the one to judge the other.
        m_held = std::move(offer);
        m_acquired = time;
        return {};
    }

    base::Result<Owner> owner()
    {
        Freed reply { xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_atoms[CLIPBOARD]), nullptr) };
        if (!reply)
            return broken();
        if (reply->owner == XCB_NONE)
            return Owner::None;
        // Owning the selection with nothing held counts as an empty clipboard, in line with
        // serve(), which then refuses every request.
        if (reply->owner == m_window)
            return m_held.empty() ? Owner::None : Owner::Us;
        return Owner::Other;
    }

    // Asks the owner to put the data into a property on our window, waits for its notice, and
    // takes the property. No value means the owner refused the form, which differs from data of no
    // bytes.
    base::Result<std::optional<Converted>> convert(xcb_atom_t target, std::size_t limit)
    {
        // Clears away what an earlier conversion may have left, so that it is not taken for this
        // answer.
        xcb_delete_property(m_connection, m_window, m_atoms[RECEIVED]);
        xcb_convert_selection(m_connection, m_window, m_atoms[CLIPBOARD], target, m_atoms[RECEIVED], XCB_CURRENT_TIME);
        auto answer = await(Clock::now() + ANSWER_LIMIT, [&](xcb_generic_event_t const* event) {
            auto const* notify = reinterpret_cast<xcb_selection_notify_event_t const*>(event);
            // The target is compared too, so a late answer to an earlier request for another form
            // is not mistaken for this one.
            return type_of(event) == XCB_SELECTION_NOTIFY && notify->requestor == m_window && notify->selection == m_atoms[CLIPBOARD]
                && notify->target == target;
        });
        if (!answer)
            return xcb_connection_has_error(m_connection) ? broken() : base::Error::timed_out("the clipboard's owner gave no answer within 2 s");
        if (reinterpret_cast<xcb_selection_notify_event_t const*>(answer.get())->property == XCB_NONE)
            return std::nullopt;
        std::string data;
        auto type = TRY(take_property(data));
        // Any type but INCR means the property held all the data. The limit itself still fits:
        // with a limit of 100, 100 bytes are kept and 101 give Oversized { 101 }.
        if (type != m_atoms[INCR])
            return data.size() > limit ? Converted(Oversized { data.size() }) : Converted(std::move(data));
        // The owner's size hint is a lower bound it may not keep; it only saves growing the buffer,
        // or tells at once that the data is over the limit.
        std::uint32_t hint = 0;
        // An owner that sends fewer than four bytes gives no usable hint, and it stays 0.
        if (data.size() >= 4)
            std::memcpy(&hint, data.data(), 4);
        data.clear();
        bool keeping = hint <= limit;
        if (keeping)
            data.reserve(std::min<std::size_t>(hint, MAX_RESERVED));
        // Counts the pieces that are dropped as well. With a hint of 50, a limit of 100 and pieces
        // of 60, 60 and 30, the second brings this to 120 and ends the keeping, and the result is
        // Oversized { 150 }.
        std::size_t received = 0;
        // Deleting the size hint above asked for the first piece; each piece taken asks for the next.
        LOG_DEBUG(LOG_TARGET, "clipboard: receiving in pieces");
        for (;;) {
            // The time allowed starts anew for each piece, so a large transfer may take far longer
            // than 2 s as long as it keeps moving. Our own deletions are reported too, hence the
            // test for a new value.
            auto piece = await(Clock::now() + ANSWER_LIMIT, [&](xcb_generic_event_t const* event) {
                auto const* notify = reinterpret_cast<xcb_property_notify_event_t const*>(event);
                return type_of(event) == XCB_PROPERTY_NOTIFY && notify->window == m_window && notify->atom == m_atoms[RECEIVED]
                    && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece) {
                xcb_delete_property(m_connection, m_window, m_atoms[RECEIVED]);
                return xcb_connection_has_error(m_connection) ? broken() : base::Error::timed_out("the clipboard's owner stopped sending for 2 s");
            }
            auto size = TRY(keeping ? take_piece(data) : drop_property());
            // A piece of no bytes is the owner's sign that everything has been sent.
            if (size == 0)
                break;
            received += size;
            if (keeping && received > limit) {
                keeping = false;
                // Assigning a new string gives the buffer back, where clear() could keep its
                // capacity until the transfer ends.
                data = std::string();
            }
        }
        if (keeping)
            return Converted(std::move(data));
        // An owner that was left half way would hold the selection for nobody else: the pieces
        // past the limit were taken all the same, but never kept.
        auto at_least = std::max<std::size_t>(received, hint);
        LOG_INFO(LOG_TARGET, "clipboard: let go of a transfer of at least {} bytes, over the {} byte limit", at_least, limit);
        return Converted(Oversized { at_least });
    }

    // STRING is one of the atoms X predefines, so it is not among the names interned in open().
    xcb_atom_t atom(Target target) const
    {
        switch (target) {
        case Target::Utf8String: return m_atoms[UTF8_STRING];
        case Target::TextPlainUtf8: return m_atoms[TEXT_PLAIN_UTF8];
        case Target::String: return XCB_ATOM_STRING;
        case Target::Html: return m_atoms[TEXT_HTML];
        case Target::Png: return m_atoms[IMAGE_PNG];
        }
        return XCB_NONE;
    }

    // The reverse of atom(). Other programs list many forms unknown here, and TARGETS itself;
    // those give no value and the caller passes over them.
    std::optional<Target> target_of(xcb_atom_t atom) const
    {
        for (auto target : { Target::Utf8String, Target::TextPlainUtf8, Target::String, Target::Html, Target::Png })
            if (this->atom(target) == atom)
                return target;
        return std::nullopt;
    }

    xcb_atom_t targets_atom() const { return m_atoms[TARGETS]; }

private:
    // The eventfd keeps its count until it is read, so a wake-up written just before the thread
    // goes to sleep still ends that sleep. The descriptor is empty when open() did not get that
    // far.
    void wake()
    {
        std::uint64_t one = 1;
        if (m_wake)
            (void)!::write(m_wake.get(), &one, sizeof one);
    }

    // Each round drains the events, runs a waiting job, and sleeps only when neither is left. The
    // loop ends when it is told to stop or when the connection breaks.
    void loop()
    {
        pthread_setname_np(pthread_self(), "clipboard");
        auto fd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            // Waiting for a reply can move events from the socket into xcb's own queue, where
            // poll() does not see them. They must be drained before each sleep.
            while (Event event { xcb_poll_for_event(m_connection), &std::free })
                dispatch(event.get());
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                // Taken out under the lock but run without it, since a job may wait for seconds
                // and the destructor needs the lock to ask for a stop.
                job = std::exchange(m_job, nullptr);
                // A job already handed over is run before a stop takes effect, as its caller is
                // waiting for the result.
                if (!job && m_stop)
                    break;
            }
            if (job) {
                job();
                // The job may have left events in the queue, so they are drained again before any
                // sleep.
                continue;
            }
            if (xcb_connection_has_error(m_connection))
                break;
            xcb_flush(m_connection);
            std::array<pollfd, 2> polled { { { fd, POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } } };
            ::poll(polled.data(), polled.size(), timeout_until(std::nullopt));
            // Reading sets the count back to zero; left alone, it would make every later poll()
            // return at once.
            if (polled[1].revents) {
                std::uint64_t count = 0;
                (void)!::read(m_wake.get(), &count, sizeof count);
            }
            expire();
        }
        LOG_DEBUG(LOG_TARGET, "clipboard: the selection thread ends");
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            // Set under the same lock as the last look into the slot, so no job can slip in
            // between the two.
            m_ended = true;
            job = std::exchange(m_job, nullptr);
        }
        // Whoever waits gets the broken connection's error rather than waiting for ever.
        if (job)
            job();
    }

    // The next event that matches, serving every other one meanwhile; none at the deadline.
    template<typename Match>
    Event await(Clock::time_point deadline, Match&& match)
    {
        // Only the connection is watched here, not the wake-up, so a request to stop takes effect
        // after the running job is done.
        auto fd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            while (Event event { xcb_poll_for_event(m_connection), &std::free }) {
                // Matching comes before dispatching, so an event that is waited for goes to the
                // waiter alone.
                if (match(event.get()))
                    return event;
                dispatch(event.get());
            }
            // The deadline is looked at after the queue is drained, so an answer that has already
            // arrived still counts when time is up.
            if (xcb_connection_has_error(m_connection) || Clock::now() >= deadline)
                return { nullptr, &std::free };
            xcb_flush(m_connection);
            pollfd polled { fd, POLLIN, 0 };
            ::poll(&polled, 1, timeout_until(deadline));
            expire();
        }
    }

    // Milliseconds to the earlier of the deadline and the next stalled transfer; -1 for none.
    int timeout_until(std::optional<Clock::time_point> deadline) const
    {
        // Without a deadline from the caller, the first transfer supplies one; after that the
        // earliest wins.
        for (auto const& transfer : m_transfers)
            deadline = std::min(deadline.value_or(transfer.deadline), transfer.deadline);
        if (!deadline)
            return -1;
        // Rounded up, because 0.4 ms rounded down to 0 would make the caller spin until the
        // deadline. A deadline already past gives 0 after the clamp, and a cut at one minute is
        // harmless since the callers loop.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, 60'000));
    }

    // Takes the received property off our window, appending its bytes; its type.
    base::Result<xcb_atom_t> take_property(std::string& into)
    {
        // The 1 has the server delete the property once it is read to its end. The length counts
        // units of four bytes, so this asks for up to about 4 GiB, in effect the whole property.
        auto cookie = xcb_get_property(m_connection, 1, m_window, m_atoms[RECEIVED], XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
        Freed reply { xcb_get_property_reply(m_connection, cookie, nullptr) };
        if (!reply)
            return broken();
        auto const* value = static_cast<char const*>(xcb_get_property_value(reply.value));
        into.append(value, std::size_t(xcb_get_property_value_length(reply.value)));
        return reply->type;
    }

    // Takes the received property off our window, appending its bytes; their count.
    base::Result<std::size_t> take_piece(std::string& into)
    {
        // The buffer already holds the earlier pieces, so the size of this one is the growth.
        auto before = into.size();
        TRY(take_property(into));
        return into.size() - before;
    }

    // Deletes the received property, which asks the owner for the next piece, without taking its
    // bytes over the connection; their count.
    base::Result<std::size_t> drop_property()
    {
        // A read of length 0 brings no data but reports in bytes_after how much there is: 65536
        // for a property of 65536 bytes.
        auto cookie = xcb_get_property(m_connection, 0, m_window, m_atoms[RECEIVED], XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
        Freed reply { xcb_get_property_reply(m_connection, cookie, nullptr) };
        if (!reply)
            return broken();
        // A separate request, because the server deletes as part of a read only when nothing is
        // left unread, and here everything is.
        xcb_delete_property(m_connection, m_window, m_atoms[RECEIVED]);
        return std::size_t(reply->bytes_after);
    }

    void dispatch(xcb_generic_event_t const* event)
    {
        switch (type_of(event)) {
        case XCB_SELECTION_REQUEST:
            serve(*reinterpret_cast<xcb_selection_request_event_t const*>(event));
            return;
        case XCB_SELECTION_CLEAR:
            cleared(*reinterpret_cast<xcb_selection_clear_event_t const*>(event));
            return;
        case XCB_PROPERTY_NOTIFY: {
            auto const* notify = reinterpret_cast<xcb_property_notify_event_t const*>(event);
            // A requestor deletes the property when it is ready for the next piece. Changes on our
            // own window matter only to await() and are passed over here.
            if (notify->state == XCB_PROPERTY_DELETE && notify->window != m_window)
                send_next(notify->window, notify->atom);
            return;
        }
        // Errors of requests sent without a check also arrive as events, with type 0, and end
        // here. A requestor that has closed its window can cause one.
        default:
            return;
        }
    }

    // Every request gets an answer, as the requestor would otherwise wait until its own time
    // limit. The answer starts as a refusal, with no property, and names the property only once
    // data or the start of a transfer has been put there.
    void serve(xcb_selection_request_event_t const& request)
    {
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_NONE;
        // Clients older than the conventions name no property; the target stands in for it.
        auto property = request.property == XCB_NONE ? request.target : request.property;
        // A request stamped before we took the selection was meant for the owner before us: with
        // m_acquired at 5000, one from 4990 is refused. A request without a time is taken as
        // current.
        bool current = request.time == XCB_CURRENT_TIME || request.time >= m_acquired;
        if (request.selection == m_atoms[CLIPBOARD] && request.owner == m_window && !m_held.empty() && current) {
            if (request.target == m_atoms[TARGETS]) {
                // The list also names the two targets that are answered here without being part of
                // the offer.
                std::vector<xcb_atom_t> offered { m_atoms[TARGETS], m_atoms[TIMESTAMP] };
                for (auto const& [target, data] : m_held)
                    offered.push_back(atom(target));
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, std::uint32_t(offered.size()), offered.data());
                notify.property = property;
            } else if (request.target == m_atoms[TIMESTAMP]) {
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &m_acquired);
                notify.property = property;
            } else {
                for (auto const& [target, data] : m_held) {
                    if (atom(target) != request.target)
                        continue;
                    send(request.requestor, property, request.target, data);
                    notify.property = property;
                    break;
                }
            }
        }
        // Sent after the property is written, and the server handles one connection's requests in
        // order, so the data is there when the requestor hears of it.
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char const*>(&notify));
        xcb_flush(m_connection);
    }

    void send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<std::string const> const& data)
    {
        // The limit is inclusive: a form of exactly m_max_property bytes still goes in one
        // request, and one byte more starts a transfer.
        if (data->size() <= m_max_property) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, std::uint32_t(data->size()), data->data());
            return;
        }
        LOG_DEBUG(LOG_TARGET, "clipboard: sending {} bytes in pieces", data->size());
        // A new request on the same property replaces the old transfer, which send_next() would
        // otherwise find first. This can also turn off the watching of the window, so it must come
        // before the lines that turn it on.
        drop(requestor, property);
        // Watching the requestor's properties comes first, so no deletion that asks for a piece is missed.
        std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &mask);
        // The property holds 32 bits, so larger sizes are cut to the most it can say; the receiver
        // takes it as a lower bound.
        auto size = std::uint32_t(std::min<std::size_t>(data->size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms[INCR], 32, 1, &size);
        m_transfers.push_back({ requestor, property, type, data, 0, Clock::now() + STALL_LIMIT });
    }

    // With pieces of at most 262116 bytes, 600000 bytes go out as 262116, 262116 and 75768,
    // followed by an empty piece, one for each deletion by the requestor.
    void send_next(xcb_window_t requestor, xcb_atom_t property)
    {
        auto transfer = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) { return t.requestor == requestor && t.property == property; });
        // Watching a window reports all its properties, so deletions that have nothing to do with
        // a transfer arrive here too.
        if (transfer == m_transfers.end())
            return;
        auto size = std::min(m_max_property, transfer->data->size() - transfer->sent);
        // The piece of no bytes ends the transfer.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, transfer->type, 8, std::uint32_t(size), transfer->data->data() + transfer->sent);
        xcb_flush(m_connection);
        if (size == 0) {
            drop(requestor, property);
            return;
        }
        transfer->sent += size;
        transfer->deadline = Clock::now() + STALL_LIMIT;
    }

    void drop(xcb_window_t requestor, xcb_atom_t property)
    {
        std::erase_if(m_transfers, [&](Transfer const& t) { return t.requestor == requestor && t.property == property; });
        // The event mask belongs to the window and not to one property, so it is cleared only
        // after the last transfer to that window. Clearing it sooner would leave the others
        // without the notices that move them on.
        if (std::none_of(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) { return t.requestor == requestor; })) {
            std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    void expire()
    {
        auto now = Clock::now();
        // Collected first, because drop() erases from m_transfers and would upset a loop running
        // over it.
        std::vector<std::pair<xcb_window_t, xcb_atom_t>> stalled;
        for (auto const& transfer : m_transfers)
            if (transfer.deadline <= now)
                stalled.emplace_back(transfer.requestor, transfer.property);
        for (auto [requestor, property] : stalled) {
            LOG_INFO(LOG_TARGET, "clipboard: dropped a transfer its reader stopped taking");
            drop(requestor, property);
        }
        if (!stalled.empty())
            xcb_flush(m_connection);
    }

    void cleared(xcb_selection_clear_event_t const& clear)
    {
        if (clear.selection != m_atoms[CLIPBOARD] || m_held.empty())
            return;
        // A clear from before our latest copy arrives after it; only the server knows who owns now.
        Freed owner { xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_atoms[CLIPBOARD]), nullptr) };
        // When the server gives no reply, the selection is taken as lost and the offer is let go.
        if (owner && owner->owner == m_window)
            return;
        m_held.clear();
        LOG_DEBUG(LOG_TARGET, "clipboard: another program took the clipboard");
    }

    xcb_connection_t* m_connection = nullptr;
    std::array<xcb_atom_t, NAME_COUNT> m_atoms {};
    // Never shown: it stands for us as the selection's owner and carries the properties that
    // answers arrive in.
    xcb_window_t m_window = XCB_NONE;
    // The server states its longest request in units of four bytes: 65535 of them give 65535 * 4 -
    // 24 = 262116 bytes of data.
    std::size_t m_max_property = 0;
    base::UniqueFd m_wake;
    std::thread m_thread;

    // Guards the three fields below, which are all that callers and the selection thread share
    // while it runs.
    std::mutex m_mutex;
    // There is a single slot, and a second job would overwrite the first, so callers must take
    // turns. The clipboard lock held around every use of the Selection sees to that.
    std::function<void()> m_job;
    bool m_stop = false;
    bool m_ended = false;

    // Empty when we own nothing, in which case requests are refused.
    Offer m_held;
    // The server time at which the selection was taken, also given out as the answer to TIMESTAMP.
    xcb_timestamp_t m_acquired = 0;
    std::vector<Transfer> m_transfers;
};

constexpr std::array ALL_TARGETS { Target::Utf8String, Target::TextPlainUtf8, Target::String, Target::Html, Target::Png };

// The names under which the desktop path offers and asks for forms. They match the X11 names, so
// both paths describe a form alike.
char const* name_of(Target target)
{
    switch (target) {
    case Target::Utf8String: return NAMES[UTF8_STRING];
    case Target::TextPlainUtf8: return NAMES[TEXT_PLAIN_UTF8];
    case Target::String: return "STRING";
    case Target::Html: return NAMES[TEXT_HTML];
    case Target::Png: return NAMES[IMAGE_PNG];
    }
    return "";
}

// Compares the whole name exactly, so a plain "text/plain" without its charset is not recognised.
std::optional<Target> target_named(std::string_view name)
{
    for (auto target : ALL_TARGETS)
        if (name == name_of(target))
            return target;
    return std::nullopt;
}

// Each constructor sets one of the two backends and leaves the other null; the methods test
// m_desktop to choose between them.
Selection::Selection(std::unique_ptr<Engine> engine)
    : m_engine(std::move(engine))
{
}

Selection::Selection(std::shared_ptr<base::DesktopSelection> desktop)
    : m_desktop(std::move(desktop))
{
}

// Defined here because destroying the unique_ptr needs the complete Engine, which only this file
// has.
Selection::~Selection() = default;

base::Result<std::unique_ptr<Selection>> Selection::connect()
{
    if (auto desktop = base::desktop_selection())
        return std::unique_ptr<Selection>(new Selection(std::move(desktop)));
    auto engine = std::make_unique<Engine>();
    // On failure the engine is destroyed on the way out, which closes whatever open() had got hold
    // of.
    TRY(engine->open());
    return std::unique_ptr<Selection>(new Selection(std::move(engine)));
}

base::Result<void> Selection::own(Offer offer)
{
    if (m_desktop) {
        base::DesktopSelection::Offer named;
        for (auto& [target, data] : offer)
            named.emplace_back(name_of(target), std::move(data));
        return m_desktop->own(std::move(named));
    }
    // The lambda may refer to the local offer, as run() returns only after the call has finished.
    return m_engine->run<void>([&] { return m_engine->own(std::move(offer)); });
}

base::Result<Owner> Selection::owner()
{
    if (m_desktop) {
        switch (m_desktop->owner()) {
        case base::DesktopSelection::Owner::None: return Owner::None;
        case base::DesktopSelection::Owner::Us: return Owner::Us;
        case base::DesktopSelection::Owner::Other: return Owner::Other;
        }
        return Owner::None;
    }
    return m_engine->run<Owner>([&] { return m_engine->owner(); });
}

// No value means nothing could be listed, while an empty list means the owner offers only forms
// unknown here.
base::Result<std::optional<std::vector<Target>>> Selection::targets()
{
    if (m_desktop) {
        auto types = m_desktop->types();
        if (!types)
            return std::nullopt;
        std::vector<Target> known;
        // Several entries may name the same form, and each is listed once, at its first place.
        for (auto const& type : *types)
            if (auto target = target_named(type); target && std::find(known.begin(), known.end(), *target) == known.end())
                known.push_back(*target);
        return known;
    }
    auto converted = TRY(m_engine->run<std::optional<Converted>>(
        [&] { return m_engine->convert(m_engine->targets_atom(), std::numeric_limits<std::size_t>::max()); }));
    if (!converted)
        return std::nullopt;
    // The conversion was asked for without a limit, so the result cannot be Oversized and std::get
    // does not throw.
    auto const& atoms = std::get<std::string>(*converted);
    std::vector<Target> known;
    // The answer is a row of atoms of four bytes each. An incomplete one at the end is passed
    // over: 10 bytes give two atoms. Copying with memcpy avoids relying on the string's alignment.
    for (std::size_t at = 0; at + 4 <= atoms.size(); at += 4) {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, atoms.data() + at, 4);
        if (auto target = m_engine->target_of(atom))
            known.push_back(*target);
    }
    return known;
}

base::Result<std::optional<Converted>> Selection::convert(Target target, std::size_t limit)
{
    if (m_desktop) {
        // The window system hands the data over whole; only what is kept of it is limited here.
        auto received = TRY(m_desktop->receive(name_of(target)));
        if (!received)
            return std::nullopt;
        // The same inclusive limit as on the X11 path, though here the exact size is known.
        if (received->size() > limit)
            return Converted(Oversized { received->size() });
        return Converted(std::move(*received));
    }
    return m_engine->run<std::optional<Converted>>([&] { return m_engine->convert(m_engine->atom(target), limit); });
}

}
