#include "lok/sheet/readable_queries.h"

#include <algorithm>

#include <fmt/format.h>

namespace ulvo_lok::sheet {

bool is_readable_query(std::string_view query)
{
    if (std::ranges::find(READABLE_QUERIES, query) != std::end(READABLE_QUERIES))
        return true;
    auto command = query.substr(0, query.find('?'));
    return std::ranges::find(PARAMETER_QUERIES, command) != std::end(PARAMETER_QUERIES);
}

base::Result<void> check_readable_query(std::string_view query)
{
    if (is_readable_query(query))
        return {};
    return std::unexpected(base::Error::invalid_input(fmt::format("{} is not a readable list", query)));
}

}
