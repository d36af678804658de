#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/update/http.h"
#include "platform/update/version.h"

// Whether a newer release exists, and where its file for this machine lies. The manifest is a
// small JSON document of our own: {"version": "1.4.0", "assets": {"linux-x86_64": {"url", "sha256"}}}.
namespace ulvo_platform::update {

inline constexpr char const* PLATFORM_KEY = "linux-x86_64";
inline constexpr std::size_t MAX_DOCUMENT = 1024 * 1024;
inline constexpr int MAX_REDIRECTS = 5;

// A newer release: its version, the URL and SHA-256 text of this machine's file, as written.
struct Offer {
    Version version;
    std::string url;
    std::string sha256;
};

struct Manifest {
    Version version;
    // This machine's entry, when the manifest has one.
    std::optional<std::pair<std::string, std::string>> asset;
};

// The manifest's text, or why it is not a valid one.
base::Result<Manifest> read_manifest(std::string_view text);
// The URL of the first asset of the latest-release document with this name; none when it has no
// such asset. The tag name comes along for the message.
base::Result<std::pair<std::string, std::optional<std::string>>> read_latest(std::string_view text, std::string_view name);

// A GET that follows at most five redirects, each hop under the URL rule. A redirect may lead to
// this computer only when the first URL already did.
base::Result<Response> fetch(Client const& client, std::string const& url);

// The offer of the manifest at `location` when it names a version greater than `current`.
base::Result<std::optional<Offer>> check(Version const& current, std::string const& location, ClientOptions const& options = {});

// Where the manifest lies: the download URL of the asset `name` in a forge's latest release.
base::Result<std::string> manifest_location(std::string const& feed, std::string_view name, ClientOptions const& options = {});

}
