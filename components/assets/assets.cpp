/*
 * Looks embedded files up by path in the sorted static table and hands their bytes out as borrowed
 * views. Both asset sources go through one helper, which turns an unknown path into an empty
 * optional rather than an error. The layered source asks the app's own source only after that, so
 * an embedded path wins over the same path there.
 */
#include "components/assets/assets.h"

#include <algorithm>
#include <string>

#include "components/assets/table.h"

namespace ulvo_ivra_component {

namespace {

std::optional<ivra::AssetBytes> embedded(std::string_view path)
{
    auto bytes = Assets::load(path);
    if (!bytes)
        return std::nullopt;
    return ivra::AssetBytes::borrowed(*bytes);
}

class Before final : public ivra::AssetSource {
public:
    explicit Before(std::shared_ptr<ivra::AssetSource const> own)
        : m_own(std::move(own))
    {
    }

    base::Result<std::optional<ivra::AssetBytes>> load(std::string_view path) const override
    {
        if (auto bytes = embedded(path))
            return bytes;
        return m_own->load(path);
    }

private:
    std::shared_ptr<ivra::AssetSource const> m_own;
};

}

std::optional<std::span<std::uint8_t const>> Assets::load(std::string_view path)
{
    std::string wanted(path);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    auto entries = assets::table();
    auto it = std::lower_bound(entries.begin(), entries.end(), std::string_view(wanted),
        [](assets::Entry const& entry, std::string_view key) { return entry.path < key; });
    // The search gives the first path not less than the key, so a miss stops at a neighbour or the
    // end: "icons/x" lands on some later path, which the equality test turns away.
    if (it == entries.end() || it->path != wanted)
        return std::nullopt;
    return it->bytes;
}

std::vector<ivra_shared_string::SharedString> Assets::list(std::string_view prefix)
{
    std::vector<ivra_shared_string::SharedString> paths;
    for (auto const& entry : assets::table()) {
        if (entry.path.starts_with(prefix))
            paths.push_back(ivra_shared_string::SharedString::from_static(entry.path));
    }
    return paths;
}

std::shared_ptr<ivra::AssetSource const> Assets::before(std::shared_ptr<ivra::AssetSource const> own)
{
    return std::make_shared<Before const>(std::move(own));
}

base::Result<std::optional<ivra::AssetBytes>> AssetsSource::load(std::string_view path) const
{
    return embedded(path);
}

}
