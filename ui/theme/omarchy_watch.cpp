/*
 * Reads a theme folder, turns its colours into a palette, makes that the app's theme, and does so
 * again after the folder changes. Loading is split in two: load_theme only reads and reports an
 * outcome, while apply_omarchy_theme changes the app's state and logs. Events arrive on the
 * watcher's thread and cross a channel to a foreground task, which waits out the burst and then
 * applies the folder afresh. The messages carry no data, so the folder's content at that moment
 * decides the result.
 */
#include "ui/theme/omarchy_watch.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "ui/opening/arrival.h"
#include "ui/theme/omarchy_colors.h"

namespace ulvo_ui::theme::watch {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_ui::theme::watch";
constexpr char const* WATCH_TARGET = "ulvo_ui::theme::omarchy";

// None when the file does not exist. Links are followed (the "theme" entry is normally one); only a
// regular file is read, without waiting on a FIFO's writer.
base::Result<std::optional<std::string>> read_small(fs::path const& file)
{
    auto cannot = [&](base::Error cause) { return base::Error(cause.kind(), fmt::format("cannot read {}", file.string())).with_cause(std::move(cause)); };
    int raw = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return cannot(base::Error::from_errno(errno));
    }
    base::UniqueFd fd(raw);
    // Kind and size are asked of the open descriptor, not of the path, so they belong to the very
    // file that is read even if the link is switched meanwhile.
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return cannot(base::Error::from_errno(errno));
    if (!S_ISREG(info.st_mode))
        return cannot(base::Error::invalid_data("not a regular file"));
    if (static_cast<std::uintmax_t>(info.st_size) > MOST_READ)
        return cannot(base::Error::invalid_data(fmt::format("larger than {} bytes", MOST_READ)));
    // One byte more than the limit: a file that grew after the size check fills all 65537 bytes
    // and is refused below, while one of exactly 65536 passes.
    std::string text(MOST_READ + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        auto n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return cannot(base::Error::from_errno(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > MOST_READ)
        return cannot(base::Error::invalid_data(fmt::format("larger than {} bytes", MOST_READ)));
    text.resize(got);
    return std::optional<std::string> { std::move(text) };
}

bool entry_exists(fs::path const& path)
{
    // lstat does not follow a link in the last place, so a dangling "light.mode" still counts,
    // while the "theme" link on the way to it is followed.
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

std::string trimmed(std::string const& text)
{
    constexpr std::string_view SPACE = " \t\r\n\v\f";
    // For "Tokyo Night\n" the first kept character is at 0 and the last at 10, which gives 11
    // characters; text of blanks alone gives an empty string.
    auto first = text.find_first_not_of(SPACE);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

Outcome failed(base::Error error)
{
    return { Outcome::Kind::Failed, std::move(error), std::nullopt };
}

// The watcher is not used in the body but has to stay in the coroutine's frame, which keeps it
// alive as long as the task.
ivra::Task<void> follow_theme(fs::path folder, std::shared_ptr<base::Receiver<Touched>> touched, std::shared_ptr<opening::Arrival> arrival,
    [[maybe_unused]] std::unique_ptr<ulvo_platform::watch::FolderWatcher> watcher, ivra::AsyncContext cx)
{
    for (;;) {
        while (!touched->try_recv()) {
            if (touched->closed())
                co_return;
            co_await arrival->wait();
        }
        co_await cx.background_executor().timer(LOAD_FOLD);
        // Messages of the same burst are dropped, as the load below covers them. One that comes
        // later stays in the channel and starts another turn, so a change during the load is not
        // lost.
        while (touched->try_recv()) { }
        if (cx.app().expired())
            co_return;
        cx.update([&](ivra::App& app) { apply_omarchy_theme(folder, app); });
    }
}

}

Outcome load_theme(fs::path const& folder)
{
    auto colors_file = folder / "theme" / "colors.toml";
    auto text = read_small(colors_file);
    if (!text)
        return failed(text.error());
    // A default Outcome is NoColorFile; "theme.name" is not looked at in that case.
    if (!*text)
        return {};
    auto name_text = read_small(folder / "theme.name");
    if (!name_text)
        return failed(name_text.error());
    std::optional<std::string> name;
    if (*name_text)
        name = trimmed(**name_text);
    bool light_mode = entry_exists(folder / "theme" / "light.mode");
    auto unusable = fmt::format("{} is not a usable theme", colors_file.string());
    auto colors = omarchy::parse_omarchy_colors(**text, light_mode);
    if (!colors)
        return failed(colors.error().context(unusable));
    auto built = omarchy::build_palette(*colors);
    if (!built)
        return failed(built.error().context(unusable));
    return { Outcome::Kind::Theme, std::nullopt, OmarchyTheme { built->palette, colors->dark, std::move(name), std::move(built->missing) } };
}

void apply_omarchy_theme(fs::path const& folder, ivra::App& app)
{
    auto outcome = load_theme(folder);
    switch (outcome.kind) {
    case Outcome::Kind::NoColorFile:
        // Acts only while a theme is in force, so repeated loads of a folder without colours stay
        // silent.
        if (app.global<OmarchyState>().theme) {
            LOG_INFO(TARGET, "theme: omarchy theme has no colors.toml, Ulvo's own colors again");
            app.global_mut<OmarchyState>().theme.reset();
            apply_theme(app, false);
        }
        return;
    case Outcome::Kind::Failed:
        LOG_ERROR(TARGET, "theme: omarchy theme ignored, the current colors stay: {}", outcome.error->text());
        return;
    case Outcome::Kind::Theme:
        break;
    }
    auto& theme = *outcome.theme;
    // Has to come before the move below, which takes the name and the list this line prints.
    if (!theme.missing.empty())
        LOG_WARN(TARGET, "theme: omarchy {} lacks {}, Ulvo's colors stand in", theme.name.value_or("unnamed"), fmt::join(theme.missing, ", "));
    app.global_mut<OmarchyState>().theme = std::move(theme);
    apply_theme(app, false);
}

void on_watch_event(base::Result<ulvo_platform::watch::Event> const& event, base::Sender<Touched> const& touched)
{
    if (!event) {
        LOG_WARN(WATCH_TARGET, "theme: watching omarchy failed: {}", event.error().text());
        return;
    }
    (void)touched.send(Touched {});
}

void start_watch(fs::path const& folder, ivra::App& app)
{
    apply_omarchy_theme(folder, app);
    auto [sender, receiver] = base::channel<Touched>();
    auto watcher = ulvo_platform::watch::FolderWatcher::start(
        folder, [sender = std::move(sender)](base::Result<ulvo_platform::watch::Event> event) { on_watch_event(event, sender); });
    if (!watcher) {
        auto error = base::Error(watcher.error().kind(), fmt::format("cannot watch {}", folder.string())).with_cause(watcher.error());
        LOG_ERROR(TARGET, "theme: omarchy sync does not follow changes: {}", error.text());
        return;
    }
    auto touched = std::make_shared<base::Receiver<Touched>>(std::move(receiver));
    auto arrival = std::make_shared<opening::Arrival>();
    // A message sent before the waker is set is not missed: follow_theme tries the channel before
    // it first waits.
    touched->set_waker(arrival->raiser());
    app.set_global(Following { app.foreground_executor().spawn(follow_theme(folder, std::move(touched), std::move(arrival), std::move(*watcher), app.to_async())) });
}

}
