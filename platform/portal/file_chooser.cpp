#include "platform/portal/file_chooser.h"

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/dbus/connection.h"
#include "base/log.h"

namespace ulvo_platform::portal {

using base::Error;
using base::Result;
using base::dbus::Connection;
using base::dbus::Message;
using base::dbus::Value;
namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_platform::portal";
constexpr char const* PORTAL = "org.freedesktop.portal.Desktop";
constexpr char const* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr char const* CHOOSER_INTERFACE = "org.freedesktop.portal.FileChooser";
constexpr char const* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

std::atomic<std::uint32_t> g_next_token { 0 };

std::optional<int> hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// The URIs of a Response: none when the user cancelled.
using Chosen = std::optional<std::vector<std::string>>;

Result<std::vector<std::string>> read_uris(Value const& results)
{
    Value const* stored = results.lookup("uris");
    if (!stored)
        return Error::invalid_data("the file panel gave no uris");
    auto const* array = stored->unwrapped().get_if<base::dbus::Array>();
    if (!array || array->element_signature != "s")
        return Error::invalid_data(fmt::format("the file panel's uris are of type {}", stored->unwrapped().signature()));
    std::vector<std::string> uris;
    for (auto const& item : array->items)
        uris.push_back(TRY(item.to<std::string>()));
    return uris;
}

// One request of the portal, from the call to its Response. Only the Response that the portal's
// current owner sends on the request path this connection predicted counts: a signal addressed to
// this connection passes any match rule, so another client could otherwise answer in its place.
Result<Chosen> request(Connection& bus, std::string const& method, std::string const& title,
    std::vector<std::pair<std::string, Value>> options)
{
    auto token = fmt::format("ulvo{}_{}", ::getpid(), g_next_token.fetch_add(1));
    if (bus.unique_name().empty())
        return Error::other("the bus gave no name");
    std::string sender = bus.unique_name();
    sender.erase(0, sender.find_first_not_of(':'));
    std::replace(sender.begin(), sender.end(), '.', '_');
    auto request_path = fmt::format("{}/request/{}/{}", PORTAL_PATH, sender, token);

    // Subscribed before the call, so a Response that comes at once is not missed.
    TRY(bus.add_match(base::dbus::match_rule({ { "type", "signal" }, { "sender", PORTAL }, { "path", request_path },
        { "interface", REQUEST_INTERFACE }, { "member", "Response" } })));
    // A portal that ends while its panel is up never answers: its end ends the wait.
    TRY(bus.add_match(base::dbus::match_rule({ { "type", "signal" }, { "sender", "org.freedesktop.DBus" },
        { "interface", "org.freedesktop.DBus" }, { "member", "NameOwnerChanged" }, { "arg0", PORTAL } })));

    options.insert(options.begin(), { "handle_token", token });
    auto call = TRY(Message::method_call(PORTAL, PORTAL_PATH, CHOOSER_INTERFACE, method));
    TRY(call.append({ "", title, Value::dict(std::move(options)) }));
    auto reply = bus.call(call);
    if (!reply)
        return Error::other("no desktop portal for the file panel").with_cause(std::move(reply).error());
    auto reply_body = TRY(reply->read());
    if (reply_body.size() != 1)
        return Error::invalid_data(fmt::format("{} answered with {}", method, reply->signature()));
    auto handle = TRY(reply_body[0].to<base::dbus::ObjectPath>());
    if (handle.value != request_path)
        return Error::invalid_data(fmt::format("the portal answers at {}, not {}", handle.value, request_path));

    auto owner = TRY(bus.name_owner(PORTAL));
    for (;;) {
        auto message = bus.receive();
        if (!message) {
            if (message.error().kind() == base::ErrorKind::BrokenPipe)
                return Error::other("the portal closed the request");
            return message.error();
        }
        if (!*message)
            continue;
        auto const& response = **message;
        if (response.is_signal("org.freedesktop.DBus", "NameOwnerChanged") && response.sender() == "org.freedesktop.DBus") {
            auto change = TRY(response.read());
            if (change.size() == 3 && change[0] == Value(PORTAL) && !(change[2] == Value(owner)))
                return Error::other("the desktop portal ended while its file panel was up");
            continue;
        }
        if (!response.is_signal(REQUEST_INTERFACE, "Response") || response.path() != request_path
            || response.sender() != owner)
            continue;
        if (response.signature() != "ua{sv}")
            return Error::invalid_data(fmt::format("a Response of type {} where ua{{sv}} was expected", response.signature()));
        auto body = TRY(response.read());
        auto code = TRY(body[0].to<std::uint32_t>());
        // 1 is the user's cancel; the desktop's GTK panel answers its Escape and its close button
        // with 2, "ended in some other way", and chose nothing either.
        if (code == 1 || code == 2)
            return std::nullopt;
        if (code != 0)
            return Error::other(fmt::format("the portal ended {} ({})", method, code));
        return TRY(read_uris(body[1]));
    }
}

Result<std::vector<fs::path>> local_paths(std::vector<std::string> const& uris)
{
    std::vector<fs::path> paths;
    for (auto const& uri : uris) {
        if (auto path = path_of_file_uri(uri))
            paths.push_back(std::move(*path));
        else
            LOG_WARN(TARGET, "file panel: an answer that is no local file is left out");
    }
    if (paths.empty())
        return Error::invalid_data("the file panel chose no local file");
    return paths;
}

Result<Connection> session_bus()
{
    auto bus = Connection::session();
    if (!bus)
        return Error::other("no session bus for the file panel").with_cause(std::move(bus).error());
    return std::move(*bus);
}

Value folder_bytes(fs::path const& folder)
{
    // "ay" with its closing NUL, as the portal reads a path.
    base::dbus::Array bytes { "y", {} };
    for (unsigned char c : folder.native())
        bytes.items.emplace_back(std::uint8_t(c));
    bytes.items.emplace_back(std::uint8_t(0));
    return bytes;
}

base::PathsAnswer choose_paths_now(base::PathsQuestion const& question)
{
    auto bus = TRY(session_bus());
    std::vector<std::pair<std::string, Value>> options {
        { "modal", true },
        { "multiple", question.several },
        // The portal chooses either files or folders; files win when both are allowed.
        { "directory", question.folders && !question.files },
    };
    if (question.prompt)
        options.emplace_back("accept_label", *question.prompt);
    auto chosen = TRY(request(bus, "OpenFile", question.folders && !question.files ? "Open Folder" : "Open File", std::move(options)));
    if (!chosen) {
        LOG_INFO(TARGET, "file panel: cancelled");
        return std::nullopt;
    }
    auto paths = TRY(local_paths(*chosen));
    if (!question.several && paths.size() > 1)
        paths.resize(1);
    return paths;
}

base::NewPathAnswer choose_new_path_now(std::optional<fs::path> const& folder, std::string const& name)
{
    auto bus = TRY(session_bus());
    std::vector<std::pair<std::string, Value>> options { { "modal", true } };
    if (!name.empty())
        options.emplace_back("current_name", name);
    if (folder && folder->is_absolute())
        options.emplace_back("current_folder", folder_bytes(*folder));
    auto chosen = TRY(request(bus, "SaveFile", "Save File", std::move(options)));
    if (!chosen) {
        LOG_INFO(TARGET, "file panel: cancelled");
        return std::nullopt;
    }
    auto paths = TRY(local_paths(*chosen));
    return std::move(paths.front());
}

template<typename T, typename Work>
base::OneShotReceiver<T> on_own_thread(Work work)
{
    auto [sender, receiver] = base::one_shot<T>();
    auto held = std::make_shared<base::OneShotSender<T>>(std::move(sender));
    try {
        std::thread([held, work = std::move(work)]() mutable {
            ::pthread_setname_np(::pthread_self(), "ulvo-file-panel");
            // Goes nowhere when the asker stopped waiting.
            (void)std::move(*held).send(work());
        }).detach();
    } catch (std::system_error const& error) {
        (void)std::move(*held).send(Error::from_errno(error.code().value(), "cannot start the file panel's thread"));
    }
    return std::move(receiver);
}

class PortalChooser final : public base::FileChooser {
public:
    base::OneShotReceiver<base::PathsAnswer> choose_paths(base::PathsQuestion question) override
    {
        return on_own_thread<base::PathsAnswer>([question = std::move(question)] { return choose_paths_now(question); });
    }
    base::OneShotReceiver<base::NewPathAnswer> choose_new_path(std::optional<fs::path> folder, std::string name) override
    {
        return on_own_thread<base::NewPathAnswer>(
            [folder = std::move(folder), name = std::move(name)] { return choose_new_path_now(folder, name); });
    }
};

}

std::optional<fs::path> path_of_file_uri(std::string_view uri)
{
    constexpr std::string_view SCHEME = "file://";
    if (!uri.starts_with(SCHEME))
        return std::nullopt;
    auto rest = uri.substr(SCHEME.size());
    if (rest.starts_with("localhost/"))
        rest.remove_prefix(std::string_view("localhost").size());
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#')
            return std::nullopt;
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Two digits exactly: a sign or a space before them would smuggle in a byte the URI does
        // not spell.
        if (i + 2 >= rest.size())
            return std::nullopt;
        auto high = hex_digit(rest[i + 1]);
        auto low = hex_digit(rest[i + 2]);
        if (!high || !low)
            return std::nullopt;
        char byte = char((*high << 4) | *low);
        if (byte == '\0')
            return std::nullopt;
        path += byte;
        i += 2;
    }
    return fs::path(std::move(path));
}

std::shared_ptr<base::FileChooser> file_chooser() { return std::make_shared<PortalChooser>(); }

}
