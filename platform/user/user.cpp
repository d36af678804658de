/*
 * Finds the names and the locale of the current user. full_name prefers the account comment and
 * falls back to USER; names and author_or_user build on it and pass its error on. locale stands
 * apart and reads environment variables alone.
 */
#include "platform/user/user.h"

#include <cstdlib>

#include "base/log.h"
#include "base/utf8.h"
#include "platform/account.h"
#include "platform/env/env.h"
#include "platform/settings/settings.h"

namespace ulvo_platform::user {

namespace {

constexpr char const* TARGET = "ulvo_platform::user";

// A variable that must be set and valid UTF-8.
base::Result<std::string> unicode_var(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return base::Error::other(fmt::format("no {}: environment variable not found", name));
    if (!base::is_valid_utf8(value))
        return base::Error::other(fmt::format("no {}: environment variable was not valid unicode", name));
    return std::string(value);
}

std::string_view trim_space(std::string_view text)
{
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos)
        return {};
    // The result is a view into the argument, so the caller must keep that text alive.
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

}

std::optional<std::string> name_from_comment(std::optional<std::string_view> comment)
{
    if (!comment)
        return std::nullopt;
    // text holds the repaired copy that name points into, so it must live until the name is copied
    // on return.
    auto text = base::from_utf8_lossy(*comment);
    auto name = trim_space(std::string_view(text).substr(0, text.find(',')));
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

base::Result<std::string> full_name()
{
    auto account = TRY(own_account());
    // USER is read only when the comment yields no name, so a missing or invalid USER does no harm
    // otherwise.
    if (auto name = name_from_comment(account.comment))
        return *name;
    LOG_INFO(TARGET, "user: no full name; the login name signs");
    return unicode_var("USER");
}

// An unreadable full name or settings file fails the call, while a missing or invalid variable is
// skipped. Duplicates and an empty author stay in the list.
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
        // Drops an empty value, so that an empty LANG at the end of the loop leads to "en" and not
        // to an empty locale.
        value.reset();
    }
    if (!value)
        return "en";
    // "zh_CN.UTF-8" becomes "zh_CN" and then "zh-CN"; "de_DE@euro" becomes "de-DE".
    auto cut = value->substr(0, value->find_first_of(".@"));
    for (auto& c : cut)
        if (c == '_')
            c = '-';
    // Tested after the cut, so that "C.UTF-8" counts as "C" too.
    if (cut == "C" || cut == "POSIX")
        return "en";
    return cut;
}

}
