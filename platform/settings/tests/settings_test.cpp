/*
 * Exercises loading and saving on real files in temporary folders, with threads and child
 * processes competing for the lock where saves have to queue. The tables pair a file's content
 * with the error it must give, an empty error meaning that it loads. The concurrency tests control
 * the order of events by holding the settings lock themselves or through a child, so they do not
 * depend on timing. The shared record is read through environment variables that point into a
 * temporary home.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "platform/settings/settings.h"
#include "platform/storage/lock_file.h"
#include "platform/tests/support.h"

namespace ulvo_platform::settings {
namespace {

using testing::Child;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The zeroed struct makes a failed stat come out as mode 0, which does not match the 0600 the
// tests expect.
unsigned mode_of(fs::path const& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Gives the keys in the object's own order, so comparing the lists checks positions as well as
// names.
std::vector<std::string> keys_of(Json const& object)
{
    std::vector<std::string> keys;
    for (auto const& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(Settings, LoadOnlyAnObjectOfAKnownVersion)
{
    TempDir dir;
    auto file = dir / "settings.json";
    // The file does not exist yet, and that counts as empty settings. The empty text in the table
    // below is an existing file and must fail.
    EXPECT_EQ(*load(file), Json::object());

    struct Case {
        std::string text;
        std::string error; // empty: loads
    };
    // The numeric versions -1 and 1.5 get the same message as 2, while the string "1" is stopped
    // earlier for its type. White space around the object is accepted, other trailing text is not.
    for (auto const& [text, error] : std::initializer_list<Case> {
             { R"( {"b": 1, "a": 2, "version": 1} )", "" },
             { R"({"version": 0})", "" },
             { "\n{}\t\r\n", "" },
             { "", "parse error" },
             { "  \n", "parse error" },
             { "[1]", "not a JSON object" },
             { "{} x", "parse error" },
             { R"({"version": 2})", "version 2 is newer than this Ulvo reads" },
             { R"({"version": -1})", "version -1 is newer than this Ulvo reads" },
             { R"({"version": 1.5})", "version 1.5 is newer than this Ulvo reads" },
             { R"({"version": "1"})", "the version is not a number" },
         }) {
        write_file(file, text);
        auto loaded = load(file);
        if (error.empty()) {
            EXPECT_TRUE(loaded) << text << ": " << loaded.error().text();
            continue;
        }
        ASSERT_FALSE(loaded) << text;
        // Each refusal must be of this one kind, whether it comes from the parser or from a check
        // after it.
        EXPECT_EQ(loaded.error().kind(), base::ErrorKind::InvalidData) << text;
        EXPECT_TRUE(loaded.error().text().starts_with(file.string() + ": ")) << loaded.error().text();
        EXPECT_NE(loaded.error().text().find(error), std::string::npos) << loaded.error().text();
    }
    write_file(file, R"({"b": 1, "a": 2})");
    // An object type that sorts its keys would give "a" first.
    EXPECT_EQ(keys_of(*load(file)), (std::vector<std::string> { "b", "a" }));
}

TEST(Settings, SaveMergesOneKeyKeepingOrderAndLayout)
{
    TempDir dir;
    auto file = dir / "new/folder/settings.json";
    // Neither "new" nor "folder" exists, so the save has to create both before it can place its
    // lock there.
    ASSERT_TRUE(save_key(file, "window", Json::parse(R"({"x": 1, "tags": [], "more": {}})")));
    // Compared byte for byte: two spaces per level, empty containers kept on one line, the version
    // appended last and no newline at the end.
    EXPECT_EQ(read_file(file), "{\n  \"window\": {\n    \"x\": 1,\n    \"tags\": [],\n    \"more\": {}\n  },\n  \"version\": 1\n}");
    EXPECT_EQ(mode_of(file), 0600u);

    write_file(file, R"({"zeta": true, "alpha": [1, 2], "version": 1})");
    ASSERT_TRUE(save_key(file, "mid", "text"));
    ASSERT_TRUE(save_key(file, "zeta", false));
    auto loaded = *load(file);
    // "zeta" changes in place and "version" was already there, so only "mid" is new and goes to
    // the end.
    EXPECT_EQ(keys_of(loaded), (std::vector<std::string> { "zeta", "alpha", "version", "mid" }));
    EXPECT_EQ(loaded["zeta"], false);
    EXPECT_EQ(loaded["alpha"], Json::parse("[1, 2]"));
    EXPECT_EQ(mode_of(file), 0600u);
    // The temporary file must have become the settings file, with none left beside it after three
    // saves.
    for (auto const& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

TEST(Settings, NeverSaveOverAnUnreadableFile)
{
    TempDir dir;
    auto file = dir / "settings.json";
    write_file(file, R"({"version": 7, "keep": "me"})");
    // The save loads the file first, so version 7 stops it before a temporary file is made. The
    // content check below shows that the old bytes survive.
    auto saved = save_key(file, "x", 1);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().starts_with(file.string() + ": version 7")) << saved.error().text();
    EXPECT_EQ(read_file(file), R"({"version": 7, "keep": "me"})");

    auto no_folder = save_key("settings.json", "x", 1);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().text(), "settings have no folder");
}

// What a user's folder can hold in the settings file's place: each is refused as unreadable at
// once, with the path, and no save writes over it.
TEST(Settings, RefuseWhatIsNoSmallRegularFile)
{
    TempDir dir;
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
        std::string error;
    };
    // "65 levels deep" is the object plus 64 arrays, one more than MAX_NESTING allows. The string
    // case nests a single level however many brackets the string holds.
    for (auto const& [name, make, error] : std::initializer_list<Case> {
             // Saving would copy it by recursion and run out of stack.
             { "100 000 levels deep",
                 [](fs::path const& file) { write_file(file, "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"); },
                 "nested deeper than 64 levels" },
             { "65 levels deep", [](fs::path const& file) { write_file(file, "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}"); },
                 "nested deeper than 64 levels" },
             // Brackets inside strings are text.
             { "brackets in a string", [](fs::path const& file) { write_file(file, "{\"a\": \"" + std::string(100, '[') + "\\\"\"}"); }, "" },
             // Opened for reading, a FIFO would hold start-up until someone writes to it.
             { "a FIFO", [](fs::path const& file) { ::mkfifo(file.c_str(), 0600); }, "not a regular file" },
             { "a folder", [](fs::path const& file) { fs::create_directory(file); }, "not a regular file" },
             { "200 MB", [](fs::path const& file) {
                  write_file(file, "{}");
                  // Grows the two-byte file with zeros instead of writing them out. The expected
                  // message is the one about size, so the limit has to act before the parser sees
                  // the zeros.
                  fs::resize_file(file, 200'000'000);
              },
                 fmt::format("larger than {} bytes", MAX_FILE_BYTES) },
         }) {
        SCOPED_TRACE(name);
        auto file = dir / fmt::format("{}.json", name);
        make(file);
        auto loaded = load(file);
        if (error.empty()) {
            EXPECT_TRUE(loaded) << loaded.error().text();
            continue;
        }
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind(), base::ErrorKind::InvalidData);
        // Exact equality: the path appears once, whether the reader or a later check in load
        // refused the file.
        EXPECT_EQ(loaded.error().text(), file.string() + ": " + error);
        auto saved = save_key(file, "x", 1);
        ASSERT_FALSE(saved);
        // The save passes on load's error unchanged. Were it to write instead, it would put a
        // regular file in the place of the FIFO.
        EXPECT_EQ(saved.error().text(), loaded.error().text());
    }
}

TEST(Settings, WriteOnlyTheNewestOfQueuedSaves)
{
    TempDir dir;
    auto file = dir / "settings.json";
    // Held before the first thread starts, so all three saves have to queue. Otherwise save 1
    // could finish while the counter still stood at 1, and it would rightly write.
    auto held = storage::lock_file(dir / ".settings.lock");
    ASSERT_TRUE(held);

    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<std::thread> savers;
    std::atomic<int> wrote[3] {};
    for (int n = 1; n <= 3; ++n) {
        // Raised before the thread starts, and only this thread changes it. After the loop it
        // stands at 3, which makes tickets 1 and 2 stale.
        counter->store(static_cast<std::uint64_t>(n));
        savers.emplace_back([&, n] {
            auto saved = save_key_if_current(file, "panels", n, SaveTicket { counter, static_cast<std::uint64_t>(n) });
            // -1 marks a failed save, so an error cannot be taken for an overtaken one, which
            // gives 0.
            wrote[n - 1] = saved ? (*saved ? 1 : 0) : -1;
        });
    }
    // Released only after the last raise of the counter. The order in which the threads then get
    // the lock does not change the result.
    storage::unlock_file(std::move(*held));
    for (auto& saver : savers)
        saver.join();
    EXPECT_EQ(wrote[0], 0);
    EXPECT_EQ(wrote[1], 0);
    EXPECT_EQ(wrote[2], 1);
    EXPECT_EQ((*load(file))["panels"], 3);

    // Without a ticket a save always writes.
    EXPECT_TRUE(*save_key_if_current(file, "panels", 4, std::nullopt));
    EXPECT_EQ((*load(file))["panels"], 4);
}

TEST(Settings, ManyProcessesNeverLoseAKey)
{
    TempDir dir;
    auto file = dir / "settings.json";
    std::vector<std::unique_ptr<Child>> savers;
    // The processes share one file but use different key prefixes, p0 to p7, so a missing key can
    // only come from a lost merge.
    for (int p = 0; p < 8; ++p)
        savers.push_back(std::make_unique<Child>(
            std::vector<std::string> { testing::test_program("settings_saver"), file.string(), "p" + std::to_string(p), "50" },
            std::map<std::string, std::optional<std::string>> { { "ULVO_LOG", "off" } }, dir.path()));
    for (auto& saver : savers)
        ASSERT_EQ(saver->wait(), 0) << saver->err();

    auto loaded = load(file);
    ASSERT_TRUE(loaded) << loaded.error().text();
    // 8 processes with 50 keys each make 400, and "version" is one more.
    EXPECT_EQ(loaded->size(), 401u);
    EXPECT_EQ(mode_of(file), 0600u);
    // Each process wrote its keys in order, and a key once written keeps its place.
    std::map<std::string, int> next;
    // Keys of different processes may interleave, so each prefix has its own counter, which the
    // map starts at 0. "p3-7" splits into "p3" and 7, and must be the eighth key of that process.
    for (auto const& key : keys_of(*loaded)) {
        if (key == "version")
            continue;
        auto dash = key.find('-');
        auto process = key.substr(0, dash);
        EXPECT_EQ(std::stoi(key.substr(dash + 1)), next[process]++) << key;
    }
    EXPECT_EQ(next.size(), 8u);
}

TEST(Settings, QueueBehindALockHeldFromOutsideAndMerge)
{
    TempDir dir;
    auto file = dir / "settings.json";
    auto lock = dir / ".settings.lock";
    Child holder({ "flock", "-x", lock.string(), "sleep", "60" }, {}, dir.path());
    // A started child need not have the lock yet, so the loop tries until it finds the lock busy.
    // The short wait is the pause between tries and fails the test if the holder has ended.
    for (;;) {
        auto attempt = storage::try_lock_file(lock);
        ASSERT_TRUE(attempt);
        if (std::holds_alternative<storage::Busy>(*attempt))
            break;
        ASSERT_FALSE(holder.wait(std::chrono::milliseconds(1))) << holder.err();
    }

    std::atomic<bool> released { false };
    std::atomic<bool> saved_after_release { false };
    std::thread saver([&] {
        auto saved = save_key(file, "mine", 2);
        // Read right after the save returns: a save that did not wait for the lock would find
        // released still false.
        saved_after_release = saved.has_value() && released.load();
    });
    // The outside holder writes while the save waits; the save must merge with it.
    write_file(file, R"({"theirs": 1})");
    // Set before the kill. The other way round, a save that got the lock quickly could still read
    // false and fail the test.
    released = true;
    holder.kill(SIGKILL);
    holder.wait();
    saver.join();
    EXPECT_TRUE(saved_after_release);
    // "theirs" was written after the saver thread started, so it survives only if the save loads
    // the file once it has the lock.
    EXPECT_EQ(*load(file), Json::parse(R"({"theirs": 1, "mine": 2, "version": 1})"));
}

TEST(Settings, ReadTheSharedRecord)
{
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    // Unset so that the path comes from HOME; a value from the surrounding environment would lead
    // out of the temporary folder.
    ScopedEnv d("XDG_DATA_HOME", std::nullopt);
    auto file = *shared_path();
    EXPECT_EQ(file, home / ".local/share/UlvoOffice/settings.json");
    // Neither the folder nor the file exists yet, so the defaults must come back without an error.
    EXPECT_EQ(*load_shared(), Shared {});
    fs::create_directories(file.parent_path());

    struct Case {
        std::string text;
        std::optional<Shared> shared;
        std::string error;
    };
    // The first case also shows that the author keeps its inner space and that the unknown key
    // "other" does no harm. The last has two bad fields and must report appearance, which is read
    // first.
    for (auto const& [text, shared, error] : std::initializer_list<Case> {
             { R"({"appearance": "dark", "language": "zh-CN", "motion": "reduce", "check_updates": true, "omarchy_sync": false, "author": "  Ada L \t", "other": 1})",
                 Shared { Appearance::Dark, Language::ZhCn, Motion::Reduce, true, false, "Ada L" }, "" },
             { R"({"language": "en-US", "motion": "full"})", Shared { Appearance::System, Language::EnUs, Motion::Full, false, true, "" }, "" },
             { R"({"appearance": "Dark"})", std::nullopt, R"(settings: appearance cannot be "Dark")" },
             { R"({"motion": 1})", std::nullopt, "settings: motion cannot be 1" },
             { R"({"check_updates": "yes"})", std::nullopt, R"(settings: check_updates cannot be "yes")" },
             { R"({"author": 5})", std::nullopt, "settings: author cannot be 5" },
             { R"({"appearance": "Dark", "author": 5})", std::nullopt, R"(settings: appearance cannot be "Dark")" },
         }) {
        write_file(file, text);
        auto got = load_shared();
        if (shared) {
            ASSERT_TRUE(got) << text << ": " << got.error().text();
            EXPECT_EQ(*got, *shared) << text;
        } else {
            ASSERT_FALSE(got) << text;
            EXPECT_EQ(got.error().kind(), base::ErrorKind::InvalidData);
            // The whole text is compared, and it carries no path: read_shared sees only the
            // object, unlike load, which knows the file.
            EXPECT_EQ(got.error().text(), error);
        }
    }
}

}
}
