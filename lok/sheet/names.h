#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_lok::sheet {

struct DefinedName {
    std::string name;
    std::string scope;
    std::string formula;
    std::string range;
    // The name's reference no longer resolves.
    bool broken;

    bool operator==(DefinedName const&) const = default;
};

// The engine's verdict on a proposed name. Whether the name is taken is not part of it: the
// window checks that against the names list.
enum class NameCheck {
    Valid,
    Address,
    Characters,
};

// What refers to a sheet that is about to be deleted.
struct SheetReferences {
    std::uint64_t formulas;
    std::uint64_t names;
    std::string first;
    // Formulas or names using INDIRECT, whose targets are known only when they are calculated.
    std::uint64_t dynamic;

    bool operator==(SheetReferences const&) const = default;
};

base::Result<std::vector<DefinedName>> parse_names(std::string_view reply);

std::string name_check_query(std::string_view name);
base::Result<NameCheck> parse_name_check(std::string_view reply);

std::string sheet_references_query(std::uint64_t sheet);
base::Result<SheetReferences> parse_sheet_references(std::string_view reply);

}
