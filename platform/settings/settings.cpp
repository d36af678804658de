/*
 * Reads settings files as JSON objects and writes them back one key at a time. Loading checks
 * size, nesting, syntax and version in that order, and a save goes through the same load, so a
 * file that cannot be read is not replaced either. A save holds the folder's lock from before that
 * load until the new file is in place; otherwise two programs could start from the same content
 * and one would drop the other's key. The typed shared record is read from the loaded object, with
 * defaults for absent keys.
 */
#include "platform/settings/settings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "platform/storage/file_io.h"
#include "platform/storage/folders.h"
#include "platform/storage/lock_file.h"
#include "platform/storage/temp_file.h"

namespace ulvo_platform::settings {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_platform::settings";

base::Error in_file(fs::path const& file, std::string message)
{
    return base::Error::invalid_data(fmt::format("{}: {}", file.string(), message));
}

template<typename Enum>
struct Word {
    char const* text;
    Enum value;
};

// The fallback stands for an absent key only. A null, a number or an unknown word is an error, and
// the comparison is exact, so "Dark" does not pass for "dark".
template<typename Enum, std::size_t N>
base::Result<Enum> read_word(Json const& object, char const* key, Word<Enum> const (&words)[N], Enum fallback)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_string()) {
        for (auto const& word : words)
            if (it->get_ref<std::string const&>() == word.text)
                return word.value;
    }
    return base::Error::invalid_data(fmt::format("settings: {} cannot be {}", key, it->dump()));
}

base::Result<bool> read_bool(Json const& object, char const* key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_boolean())
        return base::Error::invalid_data(fmt::format("settings: {} cannot be {}", key, it->dump()));
    return it->get<bool>();
}

std::string trim_space(std::string const& text)
{
    constexpr char const* SPACE = " \t\n\r\f\v";
    auto first = text.find_first_not_of(SPACE);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(SPACE);
    return text.substr(first, last - first + 1);
}

}

base::Result<fs::path> path(AppKind kind)
{
    return TRY(storage::app_dir(kind)) / "settings.json";
}

base::Result<fs::path> shared_path()
{
    return TRY(storage::product_dir()) / "settings.json";
}

namespace {

// The whole file when it is a regular one of at most `MAX_FILE_BYTES`; none when it is missing. A
// FIFO in its place would hold the open (and with it start-up) until someone writes to it.
base::Result<std::optional<std::string>> read_settings_file(fs::path const& file)
{
    auto bytes = storage::read_whole_file(file, MAX_FILE_BYTES, { .regular_only = true });
    // The path goes in front here because the reader's errors leave through this function, while
    // the later checks in load add it with in_file.
    if (!bytes)
        return bytes.error().context(file.string());
    return bytes;
}

// How deep the arrays and objects of a JSON text nest, counted outside its strings.
std::size_t nesting_depth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not count as the end of the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The depth is raised before it is compared, so the outermost object counts as level
            // 1.
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is passed over, as the unsigned count would wrap
            // round.
            --depth;
        }
    }
    return deepest;
}

}

base::Result<Json> load(fs::path const& file)
{
    auto bytes = TRY(read_settings_file(file));
    if (!bytes)
        return Json::object();
    // Deeper values load, but every save copies and writes them by recursion, which runs out of
    // stack in every program that shares the file.
    if (nesting_depth(*bytes) > MAX_NESTING)
        return in_file(file, fmt::format("nested deeper than {} levels", MAX_NESTING));
    Json object;
    try {
        // An empty file is a parse error, unlike a missing one, which has returned an empty object
        // above.
        object = Json::parse(*bytes);
    } catch (Json::exception const& error) {
        return in_file(file, error.what());
    }
    if (!object.is_object())
        return in_file(file, "not a JSON object");
    if (auto version = object.find("version"); version != object.end()) {
        if (!version->is_number())
            return in_file(file, "the version is not a number");
        // 0 and 1 pass. -1 and 1.5 are numbers but not unsigned integers, so they are refused
        // along with 2. A file without a version is accepted.
        bool known = version->is_number_unsigned() && version->get<std::uint64_t>() <= 1;
        if (!known)
            return in_file(file, fmt::format("version {} is newer than this Ulvo reads", version->dump()));
    }
    return object;
}

base::Result<void> save_key(fs::path const& file, std::string const& key, Json value)
{
    // Without a ticket a save cannot be overtaken, so the answer is true whenever there is no
    // error and can be dropped.
    TRY(save_key_if_current(file, key, std::move(value), std::nullopt));
    return {};
}

base::Result<bool> save_key_if_current(fs::path const& file, std::string const& key, Json value,
    std::optional<SaveTicket> ticket)
{
    // A bare file name such as "settings.json" has an empty parent path, which leaves nowhere to
    // put the lock and the temporary file.
    auto folder = file.parent_path();
    if (folder.empty())
        return base::Error::other("settings have no folder");
    TRY(storage::create_dirs(folder));
    auto lock = TRY(storage::lock_file(folder / ".settings.lock"));

    // Checked only once the lock is held, because the counter may rise during the wait. With the
    // counter at 3, the saves holding 1 and 2 stop here in whatever order they get the lock. A
    // ticket without a counter does not hold a save back.
    if (ticket && ticket->counter && ticket->counter->load() != ticket->value) {
        LOG_INFO(TARGET, "settings: {} overtaken while waiting", key);
        return false;
    }

    // Loaded under the lock, so the merge starts from what the previous holder wrote.
    auto object = TRY(load(file));
    // The ordered object changes a present key in place and appends a new one. The version is set
    // afterwards, so a value saved under "version" would be replaced by 1.
    object[key] = std::move(value);
    object["version"] = 1;

    std::string text;
    try {
        // dump throws on a string that is not valid UTF-8; nothing has been written by then.
        text = object.dump(2);
    } catch (Json::exception const& error) {
        return base::Error::invalid_input(fmt::format("settings: {} cannot be written: {}", key, error.what()));
    }
    // Made in the target's own folder because a rename cannot cross file systems. The sync comes
    // before the rename, so the name does not move to content that has yet to reach the disk.
    auto temp = TRY(storage::TempFile::create_in(folder));
    TRY(temp.write_all(text));
    TRY(temp.sync());
    TRY(temp.persist(file));
    LOG_INFO(TARGET, "settings: {} saved in {}", key, file.string());
    storage::unlock_file(std::move(lock));
    return true;
}

base::Result<Shared> read_shared(Json const& object)
{
    static constexpr Word<Appearance> APPEARANCES[] = {
        { "system", Appearance::System }, { "light", Appearance::Light }, { "dark", Appearance::Dark }
    };
    static constexpr Word<Language> LANGUAGES[] = {
        { "system", Language::System }, { "en-US", Language::EnUs }, { "zh-CN", Language::ZhCn }
    };
    static constexpr Word<Motion> MOTIONS[] = {
        { "system", Motion::System }, { "reduce", Motion::Reduce }, { "full", Motion::Full }
    };

    // Fields are read in this order and the first bad one ends the call, so a file with several
    // reports just that one. Keys not named here are ignored.
    Shared shared;
    shared.appearance = TRY(read_word(object, "appearance", APPEARANCES, Appearance::System));
    shared.language = TRY(read_word(object, "language", LANGUAGES, Language::System));
    shared.motion = TRY(read_word(object, "motion", MOTIONS, Motion::System));
    shared.check_updates = TRY(read_bool(object, "check_updates", false));
    shared.omarchy_sync = TRY(read_bool(object, "omarchy_sync", true));
    if (auto it = object.find("author"); it != object.end()) {
        if (!it->is_string())
            return base::Error::invalid_data(fmt::format("settings: author cannot be {}", it->dump()));
        shared.author = trim_space(it->get<std::string>());
    }
    return shared;
}

base::Result<Shared> load_shared()
{
    return read_shared(TRY(load(TRY(shared_path()))));
}

}
