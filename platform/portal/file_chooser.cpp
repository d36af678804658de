/*
 * Turns a question for files, folders or a new file's name into an OpenFile or SaveFile call, and
 * the URIs that come back into local paths. The functions ending in _now do the blocking work, and
 * on_own_thread runs them and hands their result to the asker. Three outcomes travel the whole
 * way: paths, none for a cancel, and an error. PortalChooser holds no state, so questions may
 * overlap.
 */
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
#include "platform/portal/request.h"

namespace ulvo_platform::portal {

using base::Error;
using base::Result;
using base::dbus::Connection;
using base::dbus::Message;
using base::dbus::Value;
namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_platform::portal";
constexpr char const* CHOOSER_INTERFACE = "org.freedesktop.portal.FileChooser";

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
    // The results map holds variants, and unwrapped takes that layer off. An empty array passes
    // these checks and is refused later by local_paths.
    auto const* array = stored->unwrapped().get_if<base::dbus::Array>();
    if (!array || array->element_signature != "s")
        return Error::invalid_data(fmt::format("the file panel's uris are of type {}", stored->unwrapped().signature()));
    std::vector<std::string> uris;
    for (auto const& item : array->items)
        uris.push_back(TRY(item.to<std::string>()));
    return uris;
}

Result<Chosen> request(Connection& bus, std::string const& method, std::string const& title, std::vector<std::pair<std::string, Value>> options)
{
    // The empty first argument gives the panel no parent window. Because other_end_cancels is set,
    // codes 1 and 2 both come back as none, while other nonzero codes are errors.
    auto results = TRY(portal::request(bus,
        Request { .interface = CHOOSER_INTERFACE, .method = method, .args = { Value(""), Value(title) }, .options = std::move(options), .other_end_cancels = true, .what = "the file panel" }));
    if (!results)
        return std::nullopt;
    return TRY(read_uris(*results));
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
    // The asker gets a steady message, and the bus's own error stays reachable as its cause.
    if (!bus)
        return Error::other("no session bus for the file panel").with_cause(std::move(bus).error());
    return std::move(*bus);
}

// Bytes and not a string, since a D-Bus string must be valid UTF-8 and a path need not be. "/a"
// becomes 47, 97, 0.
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
    // The portal was told "multiple" is false, but its answer is not relied on: of "/a.ods" and
    // "/b.ods" the first is kept.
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
    // The portal is another process with its own working directory, so a relative folder would not
    // name the same place there. It is left out and the panel picks where to start.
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
    // Shared between the thread's closure and the catch below: when the thread cannot start, its
    // closure is gone, but the sender is still here to deliver the error through the same
    // receiver.
    auto held = std::make_shared<base::OneShotSender<T>>(std::move(sender));
    try {
        // The name set inside has 15 characters, the most Linux takes for a thread; a longer one
        // would be refused.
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

// The lambdas own their copies of the question, folder and name, because the detached thread may
// outlive the caller's arguments.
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
    // Only the host is cut off and its slash stays: "localhost/x" becomes "/x". "localhostx/y"
    // does not match and, like any other host, fails the check for a leading slash.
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
        // For "%C3" the digits are 12 and 3, and 12 * 16 + 3 = 195, the byte 0xC3.
        char byte = char((*high << 4) | *low);
        if (byte == '\0')
            return std::nullopt;
        // A decoded byte goes straight to the path and is not read again, so "%2541" gives the
        // name "%41" and not "A".
        path += byte;
        i += 2;
    }
    return fs::path(std::move(path));
}

std::shared_ptr<base::FileChooser> file_chooser() { return std::make_shared<PortalChooser>(); }

}
