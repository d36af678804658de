/*
 * Builds the comma-separated option texts for text import and export and checks request values on
 * their way to the engine. read_column_kinds limits each kind so that csv_import_options can use
 * it as a table index. Bad values end in invalid-input errors.
 */
#include "lok/worker/filter_options.h"

#include <array>

#include <fmt/format.h>

namespace ulvo_lok::worker {

namespace {

// The engine's character-set numbers, in the order of the import's encoding indexes.
constexpr std::array<int, LAST_ENCODING + 1> CHARSETS { 76, 65535, 85, 68, 64, 79, 1, 34, 12 };
// The engine's column format codes, in the order of the column kinds.
constexpr std::array<int, LAST_COLUMN_KIND + 1> COLUMN_FORMATS { 1, 2, 3, 4, 5, 9 };

}

// Surrogates are no characters: 0xD7FF passes, 0xD800 to 0xDFFF do not, 0xE000 passes again.
bool is_scalar_value(std::uint64_t value)
{
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Column numbers start at 1: separator ',', quote '"', encoding 0 and kinds {0, 5} give
// "44,34,76,1,1/1/2/9,1033,..."; without a quote the second field is 0. at() throws for an
// encoding or kind past its table.
std::string csv_import_options(char32_t separator, std::optional<char32_t> quote, std::uint8_t encoding,
    std::vector<std::uint8_t> const& column_kinds)
{
    std::string columns;
    for (std::size_t i = 0; i < column_kinds.size(); ++i) {
        if (i)
            columns += '/';
        columns += fmt::format("{}/{}", i + 1, COLUMN_FORMATS.at(column_kinds[i]));
    }
    return fmt::format("{},{},{},1,{},1033,false,false,false,false,false,0,false,false,true",
        std::uint32_t(separator), quote ? std::uint32_t(*quote) : 0, CHARSETS.at(encoding), columns);
}

std::string csv_export_options(char32_t separator)
{
    return fmt::format("{},34,76,1,1/1,1033,false,false,true,false,false,0,false,false,false", std::uint32_t(separator));
}

base::Result<std::vector<std::uint8_t>> read_column_kinds(ulvo_ipc::PayloadReader& payload, std::uint64_t count)
{
    std::vector<std::uint8_t> kinds;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto kind = TRY(payload.u64());
        // Checked before the cast, which would turn 256 into 0, a valid kind.
        if (kind > LAST_COLUMN_KIND)
            return bad_option("column");
        kinds.push_back(static_cast<std::uint8_t>(kind));
    }
    return kinds;
}

base::Result<std::vector<std::string>> read_string_list(std::string_view label, nlohmann::json const& array)
{
    std::vector<std::string> texts;
    // A null JSON value holds no elements and gives an empty list.
    for (auto const& element : array) {
        if (!element.is_string())
            return base::Error::invalid_input(fmt::format("a bad {} entry: {}", label, element.dump()));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

std::vector<nlohmann::json> long_argument_objects(std::vector<std::string> const& texts)
{
    std::vector<nlohmann::json> objects;
    // The value stays a JSON string even though its type says "long".
    for (auto const& text : texts)
        objects.push_back({ { "type", "long" }, { "value", text } });
    return objects;
}

base::Error bad_option(std::string_view name)
{
    return base::Error::invalid_input(fmt::format("a bad {}", name));
}

}
