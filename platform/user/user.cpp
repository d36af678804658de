#include "platform/user/user.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "base/log.h"
#include "base/utf8.h"
#include "platform/env/env.h"
#include "platform/settings/settings.h"

namespace ulvo_platform::user {

namespace {

constexpr char const* TARGET = "ulvo_platform::user";

// The comment field of the real user's account entry.
base::Result<std::optional<std::string>> account_comment()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        errno = 0;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (!found) {
            int code = rc != 0 ? rc : (errno != 0 ? errno : ENOENT);
            return std::unexpected(base::Error::from_errno(code));
        }
        if (!found->pw_gecos)
            return std::nullopt;
        return std::string(found->pw_gecos);
    }
}

// A variable that must be set and valid UTF-8.
base::Result<std::string> unicode_var(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::unexpected(base::Error::other(fmt::format("no {}: environment variable not found", name)));
    if (!base::is_valid_utf8(value))
        return std::unexpected(base::Error::other(fmt::format("no {}: environment variable was not valid unicode", name)));
    return std::string(value);
}

std::string_view trim_space(std::string_view text)
{
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

}

std::optional<std::string> name_from_comment(std::optional<std::string_view> comment)
{
    if (!comment)
        return std::nullopt;
    auto text = base::from_utf8_lossy(*comment);
    auto name = trim_space(std::string_view(text).substr(0, text.find(',')));
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

base::Result<std::string> full_name()
{
    auto comment = TRY(account_comment());
    if (auto name = name_from_comment(comment))
        return *name;
    LOG_INFO(TARGET, "user: no full name; the login name signs");
    return unicode_var("USER");
}

base::Result<std::vector<std::string>> names()
{
    std::vector<std::string> out;
    out.push_back(TRY(full_name()));
    out.push_back(TRY(settings::load_shared()).author);
    for (char const* name : { "USER", "USERNAME" })
        if (auto value = unicode_var(name))
            out.push_back(*value);
    return out;
}

base::Result<std::string> author_or_user(std::string const& author)
{
    if (!author.empty())
        return author;
    return full_name();
}

std::string locale()
{
    if (auto forced = env::text_var("ULVO_LOCALE"))
        return *forced;
    std::optional<std::string> value;
    for (char const* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        value = env::text_var(name);
        if (value && !value->empty())
            break;
        value.reset();
    }
    if (!value)
        return "en";
    auto cut = value->substr(0, value->find_first_of(".@"));
    for (auto& c : cut)
        if (c == '_')
            c = '-';
    if (cut == "C" || cut == "POSIX")
        return "en";
    return cut;
}

}
