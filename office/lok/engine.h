#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/named_mutex.h"
#include "lok/client/lok_client.h"
#include "platform/app_kind.h"

namespace ivra {
class App;
}

// The window's engine: one worker behind "the worker lock", started and checked without keeping
// the window waiting, and the author name that follows the settings.
namespace ulvo_office::lok {

using ulvo_lok::client::LokClient;
using ulvo_lok::client::SharedClient;

// The "author" setting as last seen, byte for byte, behind "the author lock".
using AuthorCell = std::shared_ptr<base::NamedMutex<std::string>>;
AuthorCell make_author_cell(std::string author);

// Where the name comes from when the author setting is empty: the account's full name, else USER.
using UserName = std::function<base::Result<std::string>()>;

struct EngineStart {
    SharedClient worker;
    // The parent of the documents' work folders, empty and private for this run.
    std::filesystem::path work_root;
    AuthorCell author;
};

struct StartOptions {
    // The engine profile of this run's workers.
    std::filesystem::path profile;
    // The worker this program's launcher started and handed over; when none, one is spawned.
    std::optional<ulvo_lok::client::StartedWorker> handed {};
    UserName user_name {};
};

// A new worker process on the profile; no engine check yet.
base::Result<SharedClient> start_worker(ulvo_platform::AppKind kind, std::filesystem::path const& profile);

// Main thread, once: a fresh work folder and the worker at once; the engine check and the author
// in a background job holding the worker lock, whose failure ends the program with "the document
// engine did not start: …". The author follows `Current` from then on.
base::Result<EngineStart> start_engine(ulvo_platform::AppKind kind, ivra::App& app, StartOptions options);

// The two halves of `start_engine`, for a program that starts its engine before its App: the
// folder and the worker, which need no App (any thread); then, on the main thread, the background
// check, its watcher and the author.
struct Begun {
    SharedClient worker;
    std::filesystem::path work_root;
};
base::Result<Begun> begin_engine(ulvo_platform::AppKind kind, StartOptions& options);
EngineStart attach_engine(ulvo_platform::AppKind kind, ivra::App& app, Begun begun, UserName user_name = {});

// Sends the cell's name, or the user's when it is empty; with no name to be found the engine keeps
// its default, which is warned of and not an error. The caller holds the worker lock.
base::Result<void> apply_author(LokClient& client, AuthorCell const& cell, UserName const& user_name = {});

// Replaces a worker that ended by a new one on the same profile, checked and given the same
// author (or the cell's when the old one had none), in the same slot: every holder of the shared
// client goes on with the new one. On any failure the old client stays. The caller holds the
// worker lock.
base::Result<void> restart_worker(ulvo_platform::AppKind kind, LokClient& ended, AuthorCell const& cell, UserName const& user_name = {});

// "the worker lock", logged at debug level as it is taken and let go, with what holds it.
class Hold {
public:
    Hold(SharedClient const& worker, std::string_view what);
    ~Hold();
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;

    LokClient& operator*() const { return *m_guard; }
    LokClient* operator->() const { return &*m_guard; }

private:
    std::string_view m_what;
    std::chrono::steady_clock::time_point m_since;
    base::NamedMutex<LokClient>::Guard m_guard;
};

}
