/*
 * Looks up messages by key, fills their placeholders and marks right-to-left results. The member
 * lookup reads only the current locale's catalog, while the free one falls back to the built-in
 * tables; both pass the template through interpolate and then finish. Catalogs after the first are
 * checked against it as they are added, so a key held by one is held by all. Broken tables and
 * lookups that find nothing end the program through base::fatal.
 */
#include "components/i18n/i18n.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/fatal.h"
#include "components/i18n/builtin.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::i18n {

namespace {

constexpr std::string_view RLM = "\u200F";

// A bracketed, quoted list of the keys in sorted order.
std::string key_list(std::set<std::string_view> const& keys)
{
    std::string out = "[";
    for (auto key : keys) {
        // More than the opening bracket means a key is already there, so a separator is due.
        if (out.size() > 1)
            out += ", ";
        out += fmt::format("\"{}\"", key);
    }
    return out + "]";
}

ivra_shared_string::SharedString finish(std::string text, bool right_to_left)
{
    // The mark is a strong right-to-left character, so text whose base direction follows its first
    // strong character runs right to left even when the message begins with a Latin letter.
    if (right_to_left)
        text.insert(0, RLM);
    return ivra_shared_string::SharedString(std::move(text));
}

}

I18n I18n::create(std::string_view code)
{
    return I18n(locale_info(code));
}

// Consumes the object and hands it back by move, so calls chain on a temporary. The maps hold
// views, so the strings behind the pairs must outlive the catalogs.
I18n I18n::add_catalog(std::string_view code, std::vector<std::pair<std::string_view, std::string_view>> const& pairs) &&
{
    auto const& locale = locale_info(code);
    Catalog catalog { locale.code, {} };
    for (auto const& [key, text] : pairs)
        catalog.texts.emplace(key, text);
    // emplace ignores a key already present, so two pairs for "a" leave one entry and the sizes
    // differ.
    if (catalog.texts.size() != pairs.size())
        base::fatal(fmt::format("{} repeats a key", locale.code));
    for (auto const& existing : m_catalogs) {
        if (existing.code == locale.code)
            base::fatal(fmt::format("{} has a catalog", locale.code));
    }
    if (!m_catalogs.empty()) {
        auto const& first = m_catalogs.front();
        std::set<std::string_view> missing, extra;
        for (auto const& [key, text] : first.texts) {
            if (!catalog.texts.contains(key))
                missing.insert(key);
        }
        for (auto const& [key, text] : catalog.texts) {
            if (!first.texts.contains(key))
                extra.insert(key);
        }
        // Missing keys are reported first; a catalog with both faults names only these.
        if (!missing.empty())
            base::fatal(fmt::format("{} misses {} from {}", locale.code, key_list(missing), first.code));
        if (!extra.empty())
            base::fatal(fmt::format("{} has {}, which {} lacks", locale.code, key_list(extra), first.code));
    }
    m_catalogs.push_back(std::move(catalog));
    return std::move(*this);
}

Catalog const* I18n::current_catalog() const
{
    for (auto const& catalog : m_catalogs) {
        if (catalog.code == m_locale->code)
            return &catalog;
    }
    return nullptr;
}

ivra_shared_string::SharedString I18n::text(std::string_view key, Args const& args) const
{
    auto const* catalog = current_catalog();
    if (!catalog)
        base::fatal(fmt::format("no catalog for {}", m_locale->code));
    // No fallback here: a key absent from this catalog is fatal even if a built-in table has it.
    auto found = catalog->texts.find(key);
    if (found == catalog->texts.end())
        base::fatal(fmt::format("no message {} in {}", key, m_locale->code));
    auto filled = interpolate(found->second, args);
    if (!filled)
        base::fatal(fmt::format("{} in {}: {}", key, m_locale->code, filled.error().message()));
    return finish(std::move(*filled), m_locale->right_to_left);
}

base::Result<std::string> interpolate(std::string_view templ, Args const& args)
{
    std::string out;
    out.reserve(templ.size());
    for (;;) {
        auto open = templ.find('{');
        if (open == std::string_view::npos) {
            out.append(templ);
            return out;
        }
        out.append(templ.substr(0, open));
        // For "{}" the close directly follows the open, so the name is empty and needs an argument
        // with an empty name. A "}" outside a placeholder is copied as plain text.
        auto close = templ.find('}', open + 1);
        if (close == std::string_view::npos)
            return base::Error::invalid_input("a { without }");
        auto name = templ.substr(open + 1, close - open - 1);
        auto arg = std::find_if(args.begin(), args.end(), [&](auto const& pair) { return pair.first == name; });
        if (arg == args.end())
            return base::Error::invalid_input(fmt::format("no argument {}", name));
        out.append(arg->second);
        // Only the template is scanned on, so braces inside an argument's value stay literal.
        templ.remove_prefix(close + 1);
    }
}

ivra_shared_string::SharedString text(ivra::App& app, std::string_view key, Args const& args)
{
    std::string_view templ;
    bool right_to_left = false;
    if (app.has_global<I18n>()) {
        auto const& catalogs = app.global<I18n>();
        right_to_left = catalogs.locale().right_to_left;
        // An optional, so that a key whose text is empty still counts as found.
        std::optional<std::string_view> found;
        if (auto const* catalog = catalogs.current_catalog()) {
            if (auto it = catalog->texts.find(key); it != catalog->texts.end())
                found = it->second;
        }
        templ = found ? *found : builtin::lookup(catalogs.locale().code, key);
    } else {
        templ = builtin::lookup("en-US", key);
    }
    auto filled = interpolate(templ, args);
    if (!filled)
        base::fatal(fmt::format("{}: {}", key, filled.error().message()));
    // The direction comes from the locale, so an English fallback text under he-IL is marked too.
    return finish(std::move(*filled), right_to_left);
}

namespace builtin {

std::string_view lookup(std::string_view locale, std::string_view key)
{
    auto search = [key](std::span<Row const> rows) -> Row const* {
        for (auto const& row : rows) {
            if (row.key == key)
                return &row;
        }
        return nullptr;
    };
    if (locale == "zh-CN") {
        if (auto const* row = search(zh_cn()))
            return row->text;
    }
    // Also reached when the Chinese table lacks the key.
    if (auto const* row = search(en_us()))
        return row->text;
    base::fatal(fmt::format("no builtin message {}", key));
}

}

}
