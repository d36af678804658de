/*
 * Turns a path into what the save code needs: a format the profile offers, a name to show, or a
 * canonical target. Both format lookups go through extension_of and find_format, so they read the
 * extension alike and differ only in the profile list searched. canonical_target_path works apart
 * from them and asks the file system.
 */
#include "office/files/names.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"

namespace ulvo_office::files {

namespace {

namespace fs = std::filesystem;

// Lower-cased; empty when the path has none or it is no UTF-8.
std::string extension_of(fs::path const& path)
{
    auto extension = path.extension().native();
    if (extension.empty() || !base::is_valid_utf8(extension))
        return {};
    // Drops the leading dot, so ".ODS" ends as "ods" and a name ending in a bare dot gives an
    // empty string.
    extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return extension;
}

std::optional<std::string_view> find_format(std::span<std::string_view const> formats, std::string const& extension)
{
    // Returns the profile's own view, not one into `extension`, which is a temporary in the
    // callers and would leave it dangling.
    for (auto format : formats)
        if (format == extension)
            return format;
    return std::nullopt;
}

}

base::Result<std::string_view> save_format_for(DocumentProfile const& profile, fs::path const& path)
{
    auto extension = extension_of(path);
    if (auto format = find_format(profile.save_formats, extension))
        return *format;
    return base::Error(base::ErrorKind::Unsupported, fmt::format("cannot save .{}", extension));
}

std::optional<std::string_view> save_as_format_for(DocumentProfile const& profile, fs::path const& path)
{
    return find_format(profile.save_as_formats, extension_of(path));
}

std::string display_name(fs::path const& path)
{
    return base::from_utf8_lossy(path.filename().native());
}

}

namespace ulvo_office {

base::Result<std::filesystem::path> canonical_target_path(std::filesystem::path const& path)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    auto canonical = fs::canonical(path, failed);
    if (!failed)
        return canonical;
    // A missing target is expected and handled below through its folder; another failure, such as
    // a denied folder, is returned at once.
    if (failed != std::errc::no_such_file_or_directory)
        return base::Error::from_errno(failed.value(), path.string());
    auto name = path.filename();
    if (name.empty())
        return base::Error::other("no file name");
    // A bare "new.ods" has no parent path, and canonical fails on an empty one, so the current
    // folder stands in.
    auto parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    auto folder = fs::canonical(parent, failed);
    if (failed)
        return base::Error::from_errno(failed.value(), parent.string());
    return folder / name;
}

}
