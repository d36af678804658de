/*
 * Finds a sibling app by walking up from the running program's path, starts it detached, or passes
 * a file to xdg-open. candidates only builds paths; find checks them on disk, and is_installed and
 * launch rest on find. An export joins both ways: the PDF app if it applies, else the desktop.
 */
#include "platform/apps/apps.h"

#include "base/log.h"
#include "platform/process.h"

namespace ulvo_platform::apps {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_platform::apps";

// The folder a path lies in, as written; none for the root and for a bare name.
std::optional<fs::path> parent_of(std::optional<fs::path> const& path)
{
    // The parent of "/" is "/" again, so without this test the walk upwards would not stop at the
    // root.
    if (!path || !path->has_relative_path())
        return std::nullopt;
    auto parent = path->parent_path();
    if (parent.empty())
        return std::nullopt;
    return parent;
}

base::Result<fs::path> running_program()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return base::Error::from_errno(error.value(), "the running program's path");
    return path;
}

// An argument that names a file must never read as an option, so it is always absolute.
base::Result<fs::path> absolute_path(fs::path const& path)
{
    std::error_code error;
    auto whole = fs::absolute(path, error);
    if (error)
        return base::Error::from_errno(error.value(), fmt::format("{}", path.string()));
    return whole;
}

bool is_pdf(fs::path const& path)
{
    auto extension = path.extension().string();
    // Four characters with the dot, which also keeps the loop below inside the string. ".PDF"
    // passes, ".pdfx" does not.
    if (extension.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(extension[i])) != ".pdf"[i])
            return false;
    return true;
}

}

std::vector<fs::path> candidates(fs::path const& program, AppKind kind)
{
    std::string file(program_name(kind));
    auto d1 = parent_of(program);
    if (!d1)
        return {};
    // A missing folder carries on upwards: /usr/bin/ulvo-table gives /usr/bin, /usr and /, and d4
    // stays empty.
    auto d2 = parent_of(d1);
    auto d3 = parent_of(d2);
    auto d4 = parent_of(d3);
    std::vector<fs::path> list { *d1 / file };
    // The order of these additions is the order of preference, as find takes the first hit; the
    // bundle therefore comes before the nearer folders.
    if (d4)
        list.push_back(*d4 / (std::string(display_name(kind)) + ".app") / "Contents/MacOS" / file);
    if (d2)
        list.push_back(*d2 / display_name(kind) / file);
    if (d3)
        list.push_back(*d3 / program_name(kind) / "bin" / file);
    return list;
}

base::Result<std::optional<fs::path>> find(AppKind kind)
{
    for (auto const& candidate : candidates(TRY(running_program()), kind)) {
        std::error_code error;
        // The error is dropped on purpose: a candidate that is missing or cannot be read has no
        // regular file type, and the search goes on.
        if (fs::is_regular_file(fs::status(candidate, error)))
            return candidate;
    }
    return std::nullopt;
}

bool is_installed(AppKind kind)
{
    auto found = find(kind);
    // Two layers: the lookup must have worked and must have found something. A failed lookup
    // counts as not installed.
    return found && *found;
}

base::Result<void> launch(AppKind kind, std::vector<std::string> const& arguments)
{
    auto found = TRY(find(kind));
    if (!found)
        return base::Error::not_found(fmt::format("{} is not installed", display_name(kind)));
    // Arguments stay separate entries, so "two words" arrives as one argument.
    std::vector<std::string> argv { found->string() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto pid = TRY(process::start_detached(argv));
    LOG_INFO(TARGET, "apps: started {} as {}", display_name(kind), pid);
    return {};
}

base::Result<void> open_output(fs::path const& path)
{
    auto opened = TRY(process::capture({ "xdg-open", TRY(absolute_path(path)).string() }));
    // xdg-open did start but reported failure; its own error output becomes the error text.
    if (opened.status != 0)
        return base::Error::other(process::trimmed_text(opened.err));
    LOG_INFO(TARGET, "apps: the system opened an output");
    return {};
}

base::Result<void> open_export(fs::path const& path)
{
    // launch searches again, so an app that vanishes in between gives an error and not a fallback
    // to the desktop.
    if (is_pdf(path) && is_installed(AppKind::UlvoPdf))
        return launch(AppKind::UlvoPdf, { TRY(absolute_path(path)).string() });
    return open_output(path);
}

}
