#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Release versions in the form of Semantic Versioning 2.0.0 ("1.4.0", "2.0.0-beta.1", "1.4.0+7").
namespace ulvo_platform::update {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // None for anything but a semantic version: no "v" in front, no leading zeros in numbers.
    static std::optional<Version> parse(std::string_view text);
    std::string text() const;

    // Precedence first; when that ties, build metadata decides, so only equal texts are equal.
    std::strong_ordering operator<=>(Version const& other) const;
    bool operator==(Version const& other) const { return (*this <=> other) == 0; }
};

}
