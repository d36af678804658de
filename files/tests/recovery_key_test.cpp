/*
 * Tests how the recovery key is loaded, or made once and stored, and what happens when the system
 * store is slow or absent. The first tests call load_recovery_key in this process with a store
 * held in memory. The later ones start the key_probe program through a shell, because agreement
 * between processes, a private session bus and a key kept for the whole process need real
 * processes; they judge it by its output and log. A lock file in the key folder keeps two
 * processes from making a key at the same time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "files/key/recovery_key.h"
#include "files/tests/support.h"
#include "platform/storage/lock_file.h"

namespace ulvo_files::key {
namespace {

namespace fs = std::filesystem;
using testing::run_shell;
using testing::TempDir;

// Stands in for the system store. Once something has been set, get can answer with
// read_back_instead, which imitates another writer whose key replaced ours between the write and
// the check; sets counts the writes, so a test can prove that none happened.
class MemoryStore final : public KeyStore {
public:
    std::optional<SecretBytes> secret;
    std::optional<SecretBytes> read_back_instead;
    int sets { 0 };

    base::Result<std::optional<SecretBytes>> get() override
    {
        if (read_back_instead && sets > 0)
            return read_back_instead;
        return secret;
    }
    base::Result<void> set(std::span<std::uint8_t const> bytes) override
    {
        ++sets;
        secret = SecretBytes(bytes);
        return {};
    }
};

TEST(RecoveryKey, LoadsMakesAndChecksTheStoredKey)
{
    TempDir folder;
    MemoryStore store;
    auto made = load_recovery_key(folder.path(), store);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(store.sets, 1);
    EXPECT_TRUE(fs::exists(folder / ".recovery-key.lock"));
    auto again = load_recovery_key(folder.path(), store);
    EXPECT_EQ(*again, *made);
    // The count stays at one: the second load found the stored key and made no new one.
    EXPECT_EQ(store.sets, 1);

    MemoryStore short_secret;
    std::array<std::uint8_t, 16> sixteen {};
    // Sixteen bytes where 32 are needed. The load must fail before it writes, since replacing the
    // entry would destroy a key that existing points may depend on.
    short_secret.secret = SecretBytes(sixteen);
    auto refused = load_recovery_key(folder.path(), short_secret);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "recovery key length");
    EXPECT_EQ(short_secret.sets, 0) << "a wrong stored key is never overwritten";

    MemoryStore raced;
    std::array<std::uint8_t, 32> winner {};
    winner.fill(0xAB);
    // The store starts empty, so the loader makes a key and sets it, then reads back 32 bytes of
    // 0xAB. It must return those, or two processes would seal with different keys.
    raced.read_back_instead = SecretBytes(winner);
    EXPECT_EQ(load_recovery_key(folder.path(), raced).value(), winner) << "the key read back wins";
}

TEST(RecoveryKey, GivesUpAfterASecondWhileAnotherHolderInitializes)
{
    TempDir folder;
    // The test itself holds the lock for the whole call, so the loader can do nothing but wait and
    // give up.
    auto held = ulvo_platform::storage::lock_file(folder / ".recovery-key.lock").value();
    MemoryStore store;
    auto started = std::chrono::steady_clock::now();
    auto result = load_recovery_key(folder.path(), store);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), base::ErrorKind::TimedOut);
    EXPECT_EQ(result.error().text(), "another process still initializes the recovery key");
    // The bound sits a little under the full second, which leaves room for how the wait is divided
    // up.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
}

std::string probe()
{
    return std::string(ULVO_TEST_PROGRAMS) + "/key_probe";
}

TEST(RecoveryKey, ProcessesStartedTogetherAgreeOnOneStoredKey)
{
    TempDir home;
    auto folder = home / "keys";
    // A private bus with an unlocked keyring of its own; HOME keeps the keyring files in the test folder.
    auto script = fmt::format(
        "export HOME='{0}' XDG_DATA_HOME='{0}/data' XDG_RUNTIME_DIR='{0}';"
        "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null;"
        // The daemon may still be taking its bus name; a probe that came first would start a second one.
        "gdbus wait --session --timeout 20 org.freedesktop.secrets;"
        "'{1}' load '{2}' >'{0}/a.out' 2>'{0}/a.err' & '{1}' load '{2}' >'{0}/b.out' 2>'{0}/b.err' & wait;"
        "secret-tool lookup service 'UlvoOffice Recovery' username recovery-key target default | od -An -tx1 -v | tr -d ' \\n' >'{0}/stored.hex'",
        home.path().string(), probe(), folder.string());
    // The script is wrapped in double quotes here, which is why it uses single quotes inside. The
    // outer timeout ends the whole bus session if a daemon hangs.
    auto run = run_shell("timeout 60 dbus-run-session -- sh -c \"" + script + "\"");
    auto a = testing::read_file(home / "a.out");
    auto b = testing::read_file(home / "b.out");
    // 32 bytes as hex make 64 characters, and " stored" with its newline makes 8 more.
    ASSERT_EQ(a.size(), 64u + 8u) << testing::read_file(home / "a.err");
    EXPECT_EQ(a, b);
    // The keyring daemon may be started again by bus activation and talk on the shared output, so
    // the stored bytes travel through a file of their own.
    EXPECT_EQ(a, testing::read_file(home / "stored.hex") + " stored\n") << "secret-tool finds the same 32 bytes";
    auto made = [](std::string const& log) { return log.find("recovery: a new recovery key in the system store") != std::string::npos; };
    // The two bools add up to one when exactly one process made the key and the other found it.
    EXPECT_EQ(made(testing::read_file(home / "a.err")) + made(testing::read_file(home / "b.err")), 1);
}

TEST(RecoveryKey, ASecretServiceThatNeverAnswersTimesOut)
{
    auto fake = std::string(ULVO_SOURCE_DIR) + "/files/tests/fixtures/silent_secret_service.py";
    auto script = fmt::format("/usr/bin/python3 '{}' & gdbus wait --session --timeout 10 org.freedesktop.secrets && '{}' get-within 300; kill $!",
        fake, probe());
    auto started = std::chrono::steady_clock::now();
    auto run = run_shell("timeout 60 dbus-run-session -- sh -c \"" + script + "\"");
    // The lookup itself may take 300 ms; the rest of the bound allows for starting Python and for
    // up to 10 seconds of waiting for the bus name.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(run.out.find("error: "), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("did not answer in time"), std::string::npos) << run.out << run.err;
}

TEST(RecoveryKey, WithoutABusTheSessionKeyServesAndIsLoggedOnce)
{
    auto run = run_shell("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus '" + probe() + "' cell");
    ASSERT_EQ(run.status, 0) << run.err;
    auto newline = run.out.find('\n');
    auto first = run.out.substr(0, newline);
    // Takes the second line without its final newline. For "ab\ncd\n" the first newline is at 2
    // and the size is 6, so this is substr(3, 2), "cd".
    auto second = run.out.substr(newline + 1, run.out.size() - newline - 2);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.ends_with(" session"));
    std::size_t warnings = 0;
    // The first search wants the full wording; the repeats look for a shorter piece, so a second
    // warning with a different ending would be counted too.
    for (auto at = run.err.find("recovery: no system key store, this session's key only: "); at != std::string::npos;
         at = run.err.find("recovery: no system key store", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << run.err;
}

}
}
