#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "components/i18n/locale.h"
#include "framework/value/shared_string.h"

namespace ivra {
class App;
}

namespace ulvo_ivra_component::i18n {

// The values that fill a message's "{name}" placeholders; the first pair of a name wins.
using Args = std::vector<std::pair<std::string_view, std::string_view>>;

struct Catalog {
    std::string_view code;
    std::unordered_map<std::string_view, std::string_view> texts;
};

// The app's catalogs, one per language, and the current locale. An app global; the first catalog
// added is the one every later catalog's keys are checked against.
class I18n {
public:
    // Stops the program on an unknown code.
    static I18n create(std::string_view code);

    // Stops the program on an unknown code, a repeated key, a second catalog for a code, or a key
    // set that differs from the first catalog's.
    I18n add_catalog(std::string_view code, std::vector<std::pair<std::string_view, std::string_view>> const& pairs) &&;

    // The strict lookup: stops the program on a missing catalog, key or argument.
    ivra_shared_string::SharedString text(std::string_view key, Args const& args) const;

    Locale const& locale() const { return *m_locale; }
    // The first catalog of the current locale, if any.
    Catalog const* current_catalog() const;

private:
    explicit I18n(Locale const& locale)
        : m_locale(&locale)
    {
    }

    std::vector<Catalog> m_catalogs;
    Locale const* m_locale;
};

// The template with each "{name}" replaced by its argument's value, which is copied unscanned.
base::Result<std::string> interpolate(std::string_view templ, Args const& args);

// The components' lookup: the app's catalog when it holds the key, else the built-in table of the
// current locale (English when there is no catalog at all).
ivra_shared_string::SharedString text(ivra::App& app, std::string_view key, Args const& args = {});

}
