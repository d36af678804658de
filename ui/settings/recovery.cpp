/*
 * Writes both recovery limits as one object under one key, so they change together, and passes on
 * whether the write took place or why it failed.
 */
#include "ui/settings/recovery.h"

#include <nlohmann/json.hpp>

namespace ulvo_ui::settings {

base::Result<bool> save_recovery_limits(ulvo_platform::AppKind kind, std::uint64_t keep, std::uint64_t megabytes,
    std::optional<ulvo_platform::settings::SaveTicket> guard)
{
    auto record = ulvo_platform::settings::Json::object();
    record["keep"] = keep;
    record["megabytes"] = megabytes;
    auto file = TRY(ulvo_platform::settings::path(kind));
    return ulvo_platform::settings::save_key_if_current(file, "recovery", std::move(record), std::move(guard));
}

}
