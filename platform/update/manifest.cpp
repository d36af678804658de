#include "platform/update/manifest.h"

#include <set>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/utf8.h"
#include "platform/update/url.h"

namespace ulvo_platform::update {

namespace {

constexpr char const* TARGET = "ulvo_platform::update";
using json = nlohmann::json;
using namespace std::chrono_literals;

// The members each object of a document lists, by where the object stands: its path of member
// names, "[]" for an array element and "*" for any name. A listed member may occur only once.
struct Listed {
    std::vector<std::string_view> path;
    std::set<std::string, std::less<>> members;
};

bool path_matches(std::vector<std::string> const& at, std::vector<std::string_view> const& pattern)
{
    if (at.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (pattern[i] != "*" && pattern[i] != at[i])
            return false;
    }
    return true;
}

// Parses one JSON value and refuses a listed member that occurs twice in its object, which the
// JSON reader alone would let through with the last value.
base::Result<json> parse_strict(std::string_view text, std::vector<Listed> const& listed)
{
    struct Frame {
        bool array;
        std::string key;
        std::set<std::string, std::less<>> const* members;
        std::set<std::string, std::less<>> seen;
    };
    std::vector<Frame> stack;
    std::optional<std::string> duplicate;
    auto path = [&] {
        std::vector<std::string> out;
        for (auto const& frame : stack)
            out.push_back(frame.array ? "[]" : frame.key);
        return out;
    };
    auto enter = [&](bool array) {
        std::set<std::string, std::less<>> const* members = nullptr;
        if (!array) {
            auto at = path();
            for (auto const& entry : listed) {
                if (path_matches(at, entry.path))
                    members = &entry.members;
            }
        }
        stack.push_back({ array, {}, members, {} });
    };
    json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            enter(false);
            break;
        case json::parse_event_t::array_start:
            enter(true);
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            stack.pop_back();
            break;
        case json::parse_event_t::key: {
            auto& frame = stack.back();
            frame.key = parsed.get<std::string>();
            if (frame.members && frame.members->contains(frame.key) && !frame.seen.insert(frame.key).second && !duplicate)
                duplicate = frame.key;
            break;
        }
        case json::parse_event_t::value:
            break;
        }
        return true;
    };
    auto value = json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded())
        return base::Error::invalid_data("the text is not one JSON value");
    if (duplicate)
        return base::Error::invalid_data(fmt::format("the member \"{}\" occurs twice", *duplicate));
    return value;
}

base::Result<std::string> string_member(json const& object, std::string_view where, char const* name)
{
    auto found = object.find(name);
    if (found == object.end())
        return base::Error::invalid_data(fmt::format("{} has no \"{}\"", where, name));
    if (!found->is_string())
        return base::Error::invalid_data(fmt::format("\"{}\" of {} is not a string", name, where));
    return found->get<std::string>();
}

base::Result<json const*> member_of_type(json const& object, std::string_view where, char const* name, json::value_t type, char const* type_name)
{
    auto found = object.find(name);
    if (found == object.end())
        return base::Error::invalid_data(fmt::format("{} has no \"{}\"", where, name));
    if (found->type() != type)
        return base::Error::invalid_data(fmt::format("\"{}\" of {} is not {}", name, where, type_name));
    return &*found;
}

// The body as UTF-8 text of at most a mebibyte.
base::Result<std::string> read_document(Response& response)
{
    std::string text;
    std::vector<std::uint8_t> piece(65536);
    for (;;) {
        auto got = TRY(response.read(piece));
        if (got == 0)
            break;
        text.append(reinterpret_cast<char const*>(piece.data()), got);
        if (text.size() > MAX_DOCUMENT)
            return base::Error::invalid_data(fmt::format("the body is longer than {} bytes", MAX_DOCUMENT));
    }
    if (!base::is_valid_utf8(text))
        return base::Error::invalid_data("the body is not UTF-8");
    return text;
}

Client document_client(ClientOptions const& options) { return Client({ .total = 30s, .connect = {}, .idle = {} }, options); }

}

base::Result<Manifest> read_manifest(std::string_view text)
{
    auto document = TRY(parse_strict(text, { { {}, { "version", "assets" } }, { { "assets", "*" }, { "url", "sha256" } } }));
    if (!document.is_object())
        return base::Error::invalid_data("the manifest is not an object");
    auto version_text = TRY(string_member(document, "the manifest", "version"));
    auto version = Version::parse(version_text);
    if (!version)
        return base::Error::invalid_data(fmt::format("\"{}\" is not a semantic version", version_text));
    auto const& assets = *TRY(member_of_type(document, "the manifest", "assets", json::value_t::object, "an object"));
    Manifest manifest { *version, std::nullopt };
    for (auto const& [key, entry] : assets.items()) {
        auto where = fmt::format("the asset \"{}\"", key);
        if (!entry.is_object())
            return base::Error::invalid_data(fmt::format("{} is not an object", where));
        auto url = TRY(string_member(entry, where, "url"));
        auto sha256 = TRY(string_member(entry, where, "sha256"));
        if (key == PLATFORM_KEY)
            manifest.asset = { std::move(url), std::move(sha256) };
    }
    return manifest;
}

base::Result<std::pair<std::string, std::optional<std::string>>> read_latest(std::string_view text, std::string_view name)
{
    auto document = TRY(parse_strict(text, { { {}, { "tag_name", "assets" } }, { { "assets", "[]" }, { "name", "browser_download_url" } } }));
    if (!document.is_object())
        return base::Error::invalid_data("the release is not an object");
    auto tag = TRY(string_member(document, "the release", "tag_name"));
    auto const& assets = *TRY(member_of_type(document, "the release", "assets", json::value_t::array, "an array"));
    std::optional<std::string> found;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        auto where = fmt::format("asset {}", i);
        if (!assets[i].is_object())
            return base::Error::invalid_data(fmt::format("{} is not an object", where));
        auto asset_name = TRY(string_member(assets[i], where, "name"));
        auto url = TRY(string_member(assets[i], where, "browser_download_url"));
        if (!found && asset_name == name)
            found = std::move(url);
    }
    return std::pair { std::move(tag), std::move(found) };
}

base::Result<Response> fetch(Client const& client, std::string const& url)
{
    auto current = url;
    bool from_loopback = is_loopback_host(TRY(allowed_host(current)));
    for (int followed = 0;; ++followed) {
        TRY(allowed_host(current));
        auto response = client.get(current);
        if (!response)
            return base::Error(response.error().kind(), fmt::format("cannot fetch {}", shown_url(current)))
                .with_cause(response.error());
        if (response->status() < 300 || response->status() > 399)
            return std::move(*response);
        auto location = response->header("location");
        if (!location || location->empty()
            || std::any_of(location->begin(), location->end(), [](char c) { return c != '\t' && (c < 0x20 || c > 0x7e); }))
            return base::Error::invalid_data(fmt::format("{} redirects without a location", shown_url(current)));
        auto next = location->starts_with('/') ? origin_of(current) + *location : *location;
        if (followed == MAX_REDIRECTS)
            return base::Error::invalid_data("too many redirects");
        // A public server may not steer the request to services of this computer.
        auto next_host = TRY(allowed_host(next));
        if (is_loopback_host(next_host) && !from_loopback)
            return base::Error::permission_denied(fmt::format("{} redirects to this computer", shown_url(current)));
        current = std::move(next);
    }
}

base::Result<std::optional<Offer>> check(Version const& current, std::string const& location, ClientOptions const& options)
{
    auto host = TRY(allowed_host(location));
    LOG_INFO(TARGET, "update check: asking {}", host);
    auto outcome = [&]() -> base::Result<std::optional<Offer>> {
        auto client = document_client(options);
        auto response = TRY(fetch(client, location));
        auto text = read_document(response);
        if (!text)
            return base::Error(text.error().kind(), "cannot read the update manifest").with_cause(text.error());
        auto manifest = read_manifest(*text);
        if (!manifest)
            return base::Error::invalid_data("the update manifest is not valid").with_cause(manifest.error());
        if (!manifest->asset)
            return base::Error::not_found(fmt::format("release {} has no build for {}", manifest->version.text(), PLATFORM_KEY));
        TRY(allowed_host(manifest->asset->first));
        if (manifest->version > current) {
            LOG_INFO(TARGET, "update check: {} offers {}", host, manifest->version.text());
            return Offer { manifest->version, manifest->asset->first, manifest->asset->second };
        }
        LOG_INFO(TARGET, "update check: {} has nothing newer than {}", host, current.text());
        return std::nullopt;
    }();
    if (!outcome)
        LOG_WARN(TARGET, "update check: {} failed: {}", host, outcome.error());
    return outcome;
}

base::Result<std::string> manifest_location(std::string const& feed, std::string_view name, ClientOptions const& options)
{
    auto client = document_client(options);
    auto response = TRY(fetch(client, feed));
    auto text = read_document(response);
    if (!text)
        return base::Error(text.error().kind(), "cannot read the latest release").with_cause(text.error());
    auto latest = read_latest(*text, name);
    if (!latest)
        return base::Error::invalid_data("the latest release is not valid").with_cause(latest.error());
    if (!latest->second)
        return base::Error::not_found(fmt::format("release {} has no {}", latest->first, name));
    return std::move(*latest->second);
}

}
