#include "lok/worker/engine_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <vector>

#include "base/log.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";

// Set when the caller has not: the engine keeps no lock in a profile that only this process uses,
// paints without the GPU library it would otherwise probe for, and does not synchronise the
// installation's extensions into the profile at start: the worker runs no extension.
constexpr std::pair<char const*, char const*> ENGINE_DEFAULTS[] = {
    { "SAL_NOLOCK_PROFILE", "1" },
    { "SAL_DISABLESKIA", "1" },
    { "DISABLE_EXTENSION_SYNCHRONIZATION", "1" },
};

bool is_utf8_locale(std::string const& name)
{
    locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;
    bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty: the order the C library and
// the engine read them in for the text encoding.
std::pair<char const*, std::string> caller_locale()
{
    for (char const* name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        if (char const* value = std::getenv(name); value && *value)
            return { name, value };
    }
    return { nullptr, {} };
}

}

std::string with_required_lok_options(std::string_view options)
{
    std::vector<std::string_view> have;
    for (std::size_t start = 0; start <= options.size();) {
        auto end = options.find(':', start);
        if (end == std::string_view::npos)
            end = options.size();
        if (end > start)
            have.push_back(options.substr(start, end - start));
        start = end + 1;
    }
    std::string out(options);
    for (auto required : REQUIRED_LOK_OPTIONS) {
        if (std::find(have.begin(), have.end(), required) != have.end())
            continue;
        if (!out.empty() && out.back() != ':')
            out += ':';
        out += required;
    }
    return out;
}

std::string utf8_locale_for(std::string_view name)
{
    std::string caller(name);
    if (!caller.empty() && is_utf8_locale(caller))
        return caller;
    return "C.UTF-8";
}

void prepare_engine_environment()
{
    char const* given = std::getenv("SAL_LOK_OPTIONS");
    auto options = with_required_lok_options(given ? given : "");
    if (!given || options != given) {
        ::setenv("SAL_LOK_OPTIONS", options.c_str(), 1);
        LOG_INFO(TARGET, "lok-worker: engine options {} (the caller gave {})", options, given ? given : "none");
    }
    for (auto [name, value] : ENGINE_DEFAULTS)
        ::setenv(name, value, 0);

    auto [variable, caller] = caller_locale();
    auto locale = utf8_locale_for(caller);
    if (locale != caller) {
        // LC_ALL outranks every other setting, so the engine and the C library both read this one.
        ::setenv("LC_ALL", locale.c_str(), 1);
        LOG_INFO(TARGET, "lok-worker: the engine runs in the locale {} ({})", locale,
            variable ? fmt::format("the caller's {}={} is not UTF-8", variable, caller) : std::string("the caller set none"));
    }
}

void keep_shared_extensions_in(std::string_view profile_url)
{
    // The engine reads its own settings from the environment before its installation's files.
    auto cache = fmt::format("{}/shared-extensions", profile_url);
    ::setenv("UNO_SHARED_PACKAGES_CACHE", cache.c_str(), 1);
}

}
