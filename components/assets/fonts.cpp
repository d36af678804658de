/*
 * Gathers the table's ".ttf" entries as borrowed bytes and passes them to the text system
 * together, so a failed lookup returns before a single font is added.
 */
#include "components/assets/fonts.h"

#include <fmt/format.h>

#include "base/log.h"
#include "components/assets/assets.h"
#include "components/assets/table.h"
#include "framework/app/app.h"
#include "framework/text/text_system.h"

namespace ulvo_ivra_component::assets {

base::Result<void> register_fonts(ivra::App& app)
{
    std::vector<ivra::AssetBytes> fonts;
    for (auto const& entry : table()) {
        if (entry.path.size() < 4 || !entry.path.ends_with(".ttf"))
            continue;
        // This goes through the binary search again, so an entry out of byte order could be missed
        // and end as not_found.
        auto bytes = Assets::load(entry.path);
        if (!bytes)
            return base::Error::not_found(fmt::format("font {} vanished from the bundle", entry.path));
        // The table lives for the whole run, so the font stack reads the files where they lie.
        fonts.push_back(ivra::AssetBytes::borrowed(*bytes));
    }
    LOG_INFO("ulvo_ivra_component::assets", "assets: registering {} fonts", fonts.size());
    return app.text_system()->add_fonts(std::move(fonts));
}

}
