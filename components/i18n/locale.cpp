/*
 * Holds the fixed table of supported locales and finds entries in it by code; the table has static
 * storage, so references and views handed out stay valid, as I18n's stored locale pointer
 * requires.
 */
#include "components/i18n/locale.h"

#include <fmt/format.h>

#include "base/fatal.h"

namespace ulvo_ivra_component::i18n {

namespace {

constexpr Locale LOCALES[] = {
    { U',', U'.', "en-US", "English (US)", "%-m/%-d/%y", false },
    { U',', U'.', "en-GB", "English (UK)", "%d/%m/%Y", false },
    { U'.', U',', "de-DE", "Deutsch", "%d.%m.%y", false },
    { U'\u202F', U',', "fr-FR", "Français", "%d/%m/%Y", false },
    { U',', U'.', "ja-JP", "日本語", "%Y/%m/%d", false },
    { U',', U'.', "zh-CN", "中文", "%Y/%-m/%-d", false },
    { U',', U'.', "he-IL", "עברית", "%-d.%-m.%Y", true },
};

}

std::span<Locale const> locales()
{
    return LOCALES;
}

Locale const& locale_info(std::string_view code)
{
    // A linear search is enough for seven entries.
    for (auto const& locale : LOCALES) {
        if (locale.code == code)
            return locale;
    }
    base::fatal(fmt::format("no locale {}", code));
}

}
