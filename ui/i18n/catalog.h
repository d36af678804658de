#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "components/i18n/builtin.h"
#include "components/i18n/i18n.h"
#include "platform/settings/settings.h"

namespace ivra {
class App;
}

// The app's language: chosen once at start, and the lookups every app text goes through.
namespace ulvo_ui::i18n {

using Args = ulvo_ivra_component::i18n::Args;
using Table = std::span<ulvo_ivra_component::i18n::builtin::Row const>;

// The app's two message tables, the same keys in the same order.
struct Tables {
    Table en_us;
    Table zh_cn;
};

// "zh-CN" for a text that begins with "zh" in any letter case, else "en-US".
std::string_view normalise_locale(std::string_view text);

// What the language choice read and what it chose.
struct LocaleChoice {
    std::string text;
    std::string_view code;
};

// The setting's own language, unless it is "system" or ULVO_LOCALE is set: then the system's
// locale text (ULVO_LOCALE, LC_ALL, LC_MESSAGES, LANG, else "en").
LocaleChoice decide_locale(ulvo_platform::settings::Language setting);

// Chooses the language from the settings global and the environment, logs the choice and builds
// the catalog.
void choose_locale(ivra::App& app, Tables const& tables);

// Installs the `I18n` global for `code` with both tables.
void build_catalog(std::string_view code, ivra::App& app, Tables const& tables);

// The message of `key` in the current language with its "{name}" placeholders filled; a key the
// catalog lacks stops the program.
ivra_shared_string::SharedString t(ivra::App& app, std::string_view key, Args const& args = {});

// As `t`, with the key for a count of exactly one: `key` + ".one"; every other count takes `key`.
ivra_shared_string::SharedString t_count(ivra::App& app, std::string_view key, std::uint64_t count, Args const& args = {});

}
