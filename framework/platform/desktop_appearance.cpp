#include "framework/platform/desktop_appearance.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "base/dbus/connection.h"
#include "base/dbus/message.h"
#include "base/log.h"

namespace ivra::platform {

namespace {

constexpr char const* TARGET = "ivra::platform";
constexpr char const* PORTAL = "org.freedesktop.portal.Desktop";
constexpr char const* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr char const* SETTINGS = "org.freedesktop.portal.Settings";
constexpr char const* NAMESPACE = "org.freedesktop.appearance";
constexpr char const* KEY = "color-scheme";
// A portal started on demand takes a moment; one that never answers must not keep the reader.
constexpr auto CALL_WAIT = std::chrono::seconds(10);

// The number inside however many variants wrap it: `ReadOne` answers with one, the older `Read`
// with a variant inside a variant.
base::Result<std::uint32_t> scheme_of(base::dbus::Value const& value)
{
    base::dbus::Value const* inner = &value;
    for (int depth = 0; depth < 4; ++depth) {
        if (auto const* variant = inner->get_if<base::dbus::Variant>())
            inner = &*variant->inner;
        else
            break;
    }
    return inner->to<std::uint32_t>();
}

base::Result<std::uint32_t> ask(base::dbus::Connection& bus, char const* method, int stop)
{
    auto call = TRY(base::dbus::Message::method_call(PORTAL, PORTAL_PATH, SETTINGS, method));
    TRY(call.append({ base::dbus::Value(NAMESPACE), base::dbus::Value(KEY) }));
    auto reply = TRY(bus.call(call, base::dbus::Wait { CALL_WAIT, stop }));
    auto body = TRY(reply.read());
    if (body.empty())
        return base::Error::invalid_data(fmt::format("{} answered nothing", method));
    return scheme_of(body[0]);
}

base::Result<std::uint32_t> read_scheme(base::dbus::Connection& bus, int stop)
{
    auto one = ask(bus, "ReadOne", stop);
    if (one || one.error().kind() == base::ErrorKind::Interrupted)
        return one;
    return ask(bus, "Read", stop);
}

}

std::uint8_t DesktopAppearance::from_color_scheme(std::uint32_t scheme)
{
    return scheme == 1 ? DARK : LIGHT;
}

std::unique_ptr<DesktopAppearance> DesktopAppearance::start(std::function<void()> changed)
{
    auto reader = std::unique_ptr<DesktopAppearance>(new DesktopAppearance(std::move(changed), ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
    reader->m_thread = std::thread([raw = reader.get()] { raw->run(); });
    return reader;
}

DesktopAppearance::DesktopAppearance(std::function<void()> changed, int stop)
    : m_changed(std::move(changed))
    , m_stop(stop)
{
}

DesktopAppearance::~DesktopAppearance()
{
    if (m_stop >= 0) {
        std::uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_stop >= 0)
        ::close(m_stop);
}

std::uint8_t DesktopAppearance::current()
{
    std::unique_lock lock(m_mutex);
    if (!m_waited) {
        m_waited = true;
        m_read.wait_for(lock, FIRST_WAIT, [this] { return m_value.has_value(); });
    }
    return m_value.value_or(LIGHT);
}

// Reported when it differs from what `current` gave or would give: a first answer that came after
// the first question's wait is a change too.
void DesktopAppearance::publish(std::uint8_t appearance)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = m_value.value_or(LIGHT) != appearance;
        m_value = appearance;
    }
    m_read.notify_all();
    if (!changed)
        return;
    LOG_INFO(TARGET, "appearance: the desktop prefers {}", appearance == DARK ? "dark" : "light");
    if (m_changed)
        m_changed();
}

void DesktopAppearance::run()
{
    auto bus = base::dbus::Connection::session();
    if (!bus) {
        LOG_INFO(TARGET, "appearance: no session bus, light: {}", bus.error().text());
        publish(LIGHT);
        return;
    }
    // Subscribed before the read, so that a change between the two is not lost.
    auto rule = base::dbus::match_rule({ { "type", "signal" }, { "sender", PORTAL }, { "interface", SETTINGS }, { "member", "SettingChanged" }, { "path", PORTAL_PATH } });
    if (auto added = bus->add_match(rule, base::dbus::Wait { CALL_WAIT, m_stop }); !added) {
        if (added.error().kind() != base::ErrorKind::Interrupted)
            LOG_INFO(TARGET, "appearance: the desktop's preference is not followed, light: {}", added.error().text());
        publish(LIGHT);
        return;
    }
    auto scheme = read_scheme(*bus, m_stop);
    if (!scheme) {
        if (scheme.error().kind() != base::ErrorKind::Interrupted)
            LOG_INFO(TARGET, "appearance: no desktop preference from the portal, light: {}", scheme.error().text());
        publish(LIGHT);
        return;
    }
    publish(from_color_scheme(*scheme));
    // Only the portal's own connection speaks for the desktop; the bus daemon filters by the name,
    // and a sender is checked against its owner again, asked afresh when the portal was restarted.
    auto owner = bus->name_owner(PORTAL, base::dbus::Wait { CALL_WAIT, m_stop });
    for (;;) {
        auto message = bus->receive(base::dbus::Wait { std::nullopt, m_stop });
        if (!message || !*message)
            return;
        if (!(*message)->is_signal(SETTINGS, "SettingChanged"))
            continue;
        auto sender = (*message)->sender();
        if (!owner || sender != *owner) {
            owner = bus->name_owner(PORTAL, base::dbus::Wait { CALL_WAIT, m_stop });
            if (!owner || sender != *owner)
                continue;
        }
        auto body = (*message)->read();
        if (!body || body->size() < 3)
            continue;
        auto const* space = (*body)[0].get_if<std::string>();
        auto const* key = (*body)[1].get_if<std::string>();
        if (!space || !key || *space != NAMESPACE || *key != KEY)
            continue;
        if (auto changed = scheme_of((*body)[2]))
            publish(from_color_scheme(*changed));
    }
}

}
