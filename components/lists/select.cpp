#include "components/lists/select.h"

#include <algorithm>

namespace ulvo_ivra_component::lists::select {

std::optional<std::size_t> next_enabled(std::vector<bool> const& disabled, std::size_t from)
{
    for (std::size_t row = from; row < disabled.size(); ++row)
        if (!disabled[row])
            return row;
    return std::nullopt;
}

std::optional<std::size_t> previous_enabled(std::vector<bool> const& disabled, std::size_t end)
{
    for (std::size_t row = std::min(end, disabled.size()); row-- > 0;)
        if (!disabled[row])
            return row;
    return std::nullopt;
}

}
