/*
 * Turns the command line into absolute paths by text alone: launch_arguments hands each argument
 * after the program name to make_absolute, which calls the given folder function for a relative
 * one. The first failure ends the walk with its error, so no partial list is returned.
 */
#include "ui/run/launch_arguments.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace ulvo_ui::run {

base::Result<std::string> current_dir()
{
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            // The buffer is longer than the path; without this cut the trailing NULs would become
            // part of the string.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE)
            return base::Error::from_errno(errno, "the current folder cannot be read");
        buffer.resize(buffer.size() * 2);
    }
}

base::Result<std::string> make_absolute(std::string_view argument, base::Result<std::string> (*current_dir)())
{
    if (argument.empty())
        return base::Error::invalid_input("cannot make an empty path absolute");
    std::string path;
    if (argument.front() == '/')
        // POSIX gives exactly two leading separators a meaning of their own; three or more are one.
        path = argument.starts_with("//") && !argument.starts_with("///") ? "//" : "/";
    else
        path = TRY(current_dir());
    std::size_t at = 0;
    while (at < argument.size()) {
        auto end = argument.find('/', at);
        if (end == std::string_view::npos)
            end = argument.size();
        auto part = argument.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        // A start of "/" or "//" already ends in a separator, while a joined folder does not: "/"
        // takes "tmp" as "/tmp", "/home/u/docs" takes "a" as "/home/u/docs/a".
        if (!path.ends_with('/'))
            path += '/';
        path += part;
    }
    if (argument.ends_with('/') && !path.ends_with('/'))
        path += '/';
    return path;
}

base::Result<std::vector<std::string>> launch_arguments(std::span<char const* const> argv)
{
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < argv.size(); ++i)
        paths.push_back(TRY(make_absolute(argv[i], &current_dir)));
    return paths;
}

}
