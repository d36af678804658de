// Launches as the app would: takes the instance lock with its arguments as launch files, and when it
// became the instance serves the door with a hand-over that records what it gets.
//   ULVO_TEST_RECORD   file the hand-overs are appended to: "count <n>" then one hex line per path
//   ULVO_TEST_REFUSE   set: the hand-over answers false, as an app that is quitting
//   ULVO_TEST_TWICE    set: takes the lock a second time and prints what that says
//   ULVO_TEST_EXEC     set: prints "before <what is open>", keeps the lock and the door across an
//                      exec of itself, which adopts them and prints "adopted <pid> <what is open>"
// Records go to standard error. Prints "instance <pid>" once it serves.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "base/log.h"
#include "platform/instance/instance.h"
#include "platform/startup/startup.h"
#include "platform/storage/file_io.h"

using namespace ulvo_platform;

namespace {

bool record(instance::door::Paths const& paths)
{
    std::string text = "count " + std::to_string(paths.size()) + "\n";
    for (auto const& path : paths) {
        for (unsigned char c : path.native())
            text += fmt::format("{:02x}", c);
        text += "\n";
    }
    if (char const* file = std::getenv("ULVO_TEST_RECORD")) {
        FILE* out = std::fopen(file, "ab");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    return !std::getenv("ULVO_TEST_REFUSE");
}

// What is open besides the standard streams, in descriptor order: a file's name or "socket".
std::string open_descriptors()
{
    std::map<int, std::string> open;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        std::error_code failed;
        auto target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (fd > 2 && !target.starts_with("/proc/"))
            open[fd] = target.starts_with("socket:") ? "socket" : std::filesystem::path(target).filename().string();
    }
    std::string listed;
    for (auto const& [fd, what] : open)
        listed += " " + what;
    return listed;
}

}

int main(int argc, char** argv)
{
    auto filter = base::log::Filter::from_env("ULVO_LOG");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(STDERR_FILENO, filter), filter);

    auto adopted = instance::adopt_lock(AppKind::UlvoTable);
    if (!adopted)
        startup::fail(AppKind::UlvoTable, adopted.error().text());
    if (*adopted) {
        std::printf("adopted %d%s %s\n", static_cast<int>(::getpid()), open_descriptors().c_str(), std::getenv(instance::ACROSS_EXEC_ENV) ? "named" : "unnamed");
        std::printf("instance %d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        instance::door::serve_door(std::move(**adopted), record);
    }

    if (std::getenv("ULVO_TEST_EXEC")) {
        std::printf("before%s\n", open_descriptors().c_str());
        std::fflush(stdout);
    }
    instance::door::Paths files(argv + 1, argv + argc);
    auto taken = instance::take_lock(AppKind::UlvoTable, files);
    if (!taken)
        startup::fail(AppKind::UlvoTable, taken.error().text());
    if (!*taken)
        return 0;
    if (std::getenv("ULVO_TEST_EXEC")) {
        ::unsetenv("ULVO_TEST_EXEC");
        if (auto kept = instance::keep_across_exec(std::move(**taken)); !kept)
            startup::fail(AppKind::UlvoTable, kept.error().text());
        ::execv("/proc/self/exe", argv);
        startup::fail(AppKind::UlvoTable, "the exec failed");
    }
    if (std::getenv("ULVO_TEST_TWICE")) {
        auto again = instance::take_lock(AppKind::UlvoTable, {});
        std::printf("%s\n", again ? "took it twice" : again.error().text().c_str());
    }
    std::printf("instance %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    instance::door::serve_door(std::move(**taken), record);
}
