#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Whether a program the user names is a Git new enough for the family's tree app.
namespace ulvo_platform::git {

struct GitVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool operator==(GitVersion const&) const = default;
};

// Major and minor of a "git version 2.43.0" line; none for anything else.
std::optional<GitVersion> parse_version(std::string_view text);

struct Probe {
    std::string text;
    GitVersion version;
};

// Runs "<program> --version": its trimmed version text and the version in it.
base::Result<Probe> probe_version(std::string const& program);

// The version text when the program is a Git of 2.40 or newer.
base::Result<std::string> require(std::string const& program);

}
