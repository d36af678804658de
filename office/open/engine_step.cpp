#include "office/open/engine_step.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "office/files/macros.h"
#include "office/lok/engine.h"
#include "office/open/stale_lock.h"
#include "platform/storage/remove_tree.h"

namespace ulvo_office {

std::filesystem::path const& OpenSource::path() const
{
    return std::visit(
        [](auto const& source) -> std::filesystem::path const& {
            if constexpr (std::is_same_v<std::decay_t<decltype(source)>, Import>)
                return source.target;
            else
                return source.path;
        },
        kind);
}

bool OpenSource::password_tried() const
{
    if (auto const* file = std::get_if<File>(&kind))
        return !file->password.empty();
    return std::holds_alternative<LockedCopy>(kind);
}

}

namespace ulvo_office::open {

namespace fs = std::filesystem;
using ulvo_lok::client::LokDoc;

namespace {

constexpr char const* TARGET = "ulvo_office::open";

// True when the file may be written by this user: a file the engine cannot write back it keeps
// read-only, as it does one locked by another program.
bool writable(fs::path const& path) { return ::access(path.c_str(), W_OK) == 0; }

base::Result<EngineOpened> read_opened(ulvo_lok::client::LokClient& client, LokDoc doc)
{
    auto info = TRY(ulvo_lok::view::read_open_info(client, doc));
    auto undo = TRY(doc.command_values(client, ".uno:Undo"));
    return EngineOpened { std::move(doc), std::move(info), std::move(undo) };
}

// Under the worker lock: the stale lock first, then the engine's open and its first reads.
base::Result<EngineOpened> open_in_engine(ulvo_lok::client::SharedClient const& worker, OpenSource& source, ulvo_lok::protocol::Wanted wanted)
{
    auto const& path = source.path();
    lok::Hold held(worker, "an opening");
    bool read_only = false;
    if (source.is_file()) {
        // The lock names the profile of the engine that wrote it; every profile of this program
        // lies in one folder, so a lock a crashed run left goes as well as one of a worker that ended.
        auto removed = remove_stale_engine_lock(path, profiles_folder(held->profile()));
        if (!removed)
            LOG_WARN(TARGET, "office: the engine lock of {} is left as it is: {}", path.string(), removed.error().text());
        auto lock = read_engine_lock(path);
        read_only = !lock || lock->has_value() || !writable(path);
    }

    base::Result<LokDoc> doc = base::Error::other("no document");
    if (auto* import = std::get_if<OpenSource::Import>(&source.kind)) {
        doc = held->open_text(import->target, import->options);
    } else if (auto* file = std::get_if<OpenSource::File>(&source.kind)) {
        doc = held->open(file->path, file->password.text(), wanted);
        file->password.wipe();
    } else if (auto* locked = std::get_if<OpenSource::LockedCopy>(&source.kind)) {
        doc = held->open(locked->path, locked->password.text(), wanted);
        locked->password.wipe();
    } else {
        doc = held->open(std::get<OpenSource::Copy>(source.kind).path, "", wanted);
    }
    if (!doc)
        return doc.error();
    auto opened = read_opened(*held, *doc);
    if (!opened) {
        if (auto closed = doc->close(*held); !closed)
            LOG_WARN(TARGET, "office: a document whose reads failed stays open in the engine: {}", closed.error().text());
        return opened.error();
    }
    opened->read_only = read_only;
    return opened;
}

}

base::Result<void> write_import_copy(fs::path const& target, std::string const& bytes)
{
    base::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return base::Error::from_errno(errno, fmt::format("cannot write {}", target.string()));
    // A file that stood there before keeps its mode through O_CREAT: it becomes private too.
    if (::fchmod(fd.get(), 0600) != 0)
        return base::Error::from_errno(errno, fmt::format("cannot write {}", target.string()));
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno, fmt::format("cannot write {}", target.string()));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

base::Result<EngineOpened> engine_open(ulvo_lok::client::SharedClient const& worker, files::DocumentProfile const& profile, OpenSource& source,
    ulvo_lok::protocol::Wanted wanted)
{
    if (auto const* import = std::get_if<OpenSource::Import>(&source.kind))
        TRY(write_import_copy(import->target, import->bytes ? *import->bytes : std::string()));
    auto const& path = source.path();
    // The check reads and scans the whole file, 30-60 ms for a sheet of 10 000 rows: beside the
    // engine's open, which takes longer, it adds nothing to the opening's time.
    std::optional<base::Result<bool>> macros;
    std::jthread check([&] { macros = files::detect_macros(profile, path); });
    auto opened = open_in_engine(worker, source, wanted);
    check.join();
    if (!*macros) {
        // Only the engine's "the document needs its password" may read as permission denied, which
        // the window answers with the password prompt: a file the check could not read either is
        // a plain failure. The engine's reason, where it has one, says more to the user.
        if (!opened)
            return opened.error().kind() == base::ErrorKind::PermissionDenied ? base::Error::other(opened.error().text()) : opened.error();
        lok::Hold held(worker, "a failed macro check");
        if (auto closed = opened->doc.close(*held); !closed)
            LOG_WARN(TARGET, "office: a document whose macro check failed stays open in the engine: {}", closed.error().text());
        return base::Error::other(macros->error().text());
    }
    if (opened)
        opened->macros = **macros;
    return opened;
}

void remove_failed_copy(fs::path const& work_root, OpenSource const& source)
{
    if (source.is_file() || work_root.empty())
        return;
    auto folder = source.path().parent_path().lexically_normal();
    if (folder.parent_path() != work_root.lexically_normal() || !folder.filename().native().starts_with("doc-"))
        return;
    if (auto removed = ulvo_platform::storage::remove_tree(folder); !removed && removed.error().kind() != base::ErrorKind::NotFound)
        LOG_WARN(TARGET, "office: the work folder of a failed opening stays: {}", removed.error().text());
}

}
