/*
 * Start-up runs in stages that each need the one before to succeed: a check of the assets, font
 * registration, then the theme and the key tables. The asset and font stages can fail and return
 * early, and such a call has installed neither the theme nor a key binding.
 */
#include "components/init.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "components/actions/key_bindings.h"
#include "components/assets/assets.h"
#include "components/assets/fonts.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component {

base::Result<void> init(ivra::App& app)
{
    auto const& source = *app.asset_source();
    std::vector<std::string> lacking;
    for (auto const& path : Assets::list("")) {
        // A load can fail with an error or succeed with no value; both count as lacking, and the
        // text keeps them apart. The loop does not stop at the first one because the returned
        // error states the total.
        auto loaded = source.load(path.view());
        if (!loaded)
            lacking.push_back(fmt::format("{}: {}", path.view(), loaded.error().message()));
        else if (!*loaded)
            lacking.push_back(fmt::format("{}: not found", path.view()));
    }
    if (!lacking.empty()) {
        return base::Error::not_found(fmt::format("ulvo: the asset source lacks {} of Ulvo's files, first {}; pass `ulvo_ivra_component::Assets`, or "
                                                  "`Assets::before` your own, to `Application::with_assets`",
            lacking.size(), lacking.front()));
    }
    LOG_INFO("ulvo_ivra_component", "assets: the app's source loads all of Ulvo's files");
    if (auto fonts = assets::register_fonts(app); !fonts)
        return base::Error::other("ulvo: embedded fonts failed to register").with_cause(fonts.error());
    theme::Theme::init(app);
    primitives::focus::bind_focus_keys(app);
    bind_input_keys(app);
    bind_editor_keys(app);
    bind_terminal_keys(app);
    bind_rich_text_keys(app);
    return {};
}

}
