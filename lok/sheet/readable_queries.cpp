/*
 * Decides which command-values queries may go to the engine: a query passes as an exact entry of
 * one table, or when its text before the first "?" is in the other, which permits parameters.
 */
#include "lok/sheet/readable_queries.h"

#include <algorithm>

#include <fmt/format.h>

#include "lok/sheet/naming.h"

namespace ulvo_lok::sheet {

bool is_readable_query(std::string_view query)
{
    if (std::ranges::find(READABLE_QUERIES, query) != std::end(READABLE_QUERIES))
        return true;
    // Without a "?" the whole text is the command.
    auto command = query.substr(0, query.find('?'));
    return std::ranges::find(PARAMETER_QUERIES, command) != std::end(PARAMETER_QUERIES);
}

base::Result<void> check_readable_query(std::string_view query)
{
    if (is_readable_query(query))
        return {};
    return base::Error::invalid_input(fmt::format("{} is not a readable list", query));
}

std::string percent_encode(std::string_view text)
{
    return query_escape(text);
}

std::string code_query(std::string_view code)
{
    return ".uno:NumberFormatCode?code=" + percent_encode(code);
}

}
