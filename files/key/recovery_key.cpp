/*
 * Finds the 32-byte key for recovery points once per process and hands out copies of it.
 * recovery_key looks up the account's home, then load_recovery_key reads the key store under a
 * lock file, or draws a key, stores it and reads it back. When one of these steps returns an
 * error, a random key held only in memory takes its place, and the copy says so through its stored
 * flag. The destructors and the assignment wipe key bytes before their memory is released.
 */
#include "files/key/recovery_key.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <openssl/crypto.h>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/account.h"
#include "platform/random.h"
#include "platform/storage/folders.h"
#include "platform/storage/lock_file.h"

namespace ulvo_files::key {

namespace fs = std::filesystem;
using base::Error;

namespace {

constexpr char const* TARGET = "ulvo_files::key";

std::array<std::uint8_t, 32> to_key(SecretBytes const& secret)
{
    std::array<std::uint8_t, 32> key {};
    std::memcpy(key.data(), secret.bytes().data(), key.size());
    return key;
}

// The optional must hold a value; both calls in load_recovery_key test that first. A stored secret
// of 31 or 33 bytes is refused here, because to_key copies 32 bytes without looking at the size.
base::Result<std::array<std::uint8_t, 32>> exactly_32(std::optional<SecretBytes> const& secret)
{
    if (secret->size() != 32)
        return Error::invalid_data("recovery key length");
    return to_key(*secret);
}

std::array<std::uint8_t, 32> const& session_key()
{
    static std::array<std::uint8_t, 32> key = [] {
        std::array<std::uint8_t, 32> bytes {};
        if (auto filled = ulvo_platform::fill_random(bytes); !filled)
            base::fatal(fmt::format("system randomness fills the session key: {}", filled.error()));
        return bytes;
    }();
    return key;
}

}

SecretBytes& SecretBytes::operator=(SecretBytes other) noexcept
{
    // The old bytes are wiped before the move, which may free their buffer. other is already a
    // separate object, so assigning a value to itself works too.
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes = std::move(other.m_bytes);
    return *this;
}

SecretBytes::~SecretBytes()
{
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

RecoveryKey::~RecoveryKey()
{
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

base::Result<fs::path> account_home()
{
    auto account = ulvo_platform::own_account();
    if (!account && account.error().kind() == base::ErrorKind::NotFound)
        return Error::not_found("no account home for this uid");
    if (!account)
        return account.error();
    return fs::path(account->home);
}

fs::path key_folder(fs::path const& home)
{
    return home / ".local" / "share" / "UlvoOffice";
}

base::Result<std::array<std::uint8_t, 32>> load_recovery_key(fs::path const& folder, KeyStore& store)
{
    using namespace ulvo_platform::storage;
    TRY(create_dirs(folder));
    auto lock_path = folder / ".recovery-key.lock";
    // The lock is tried about every 20 ms for one second, roughly 50 times, then the caller gets a
    // timeout. held lives until the function returns, so reading, making and storing the key count
    // as one step among processes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::optional<LockedFile> held;
    for (;;) {
        auto attempt = TRY(try_lock_file(lock_path));
        if (auto* locked = std::get_if<LockedFile>(&attempt)) {
            held.emplace(std::move(*locked));
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Error::timed_out("another process still initializes the recovery key");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    auto existing = TRY(store.get());
    if (existing)
        return exactly_32(existing);

    SecretBytes fresh;
    {
        std::array<std::uint8_t, 32> drawn {};
        if (!ulvo_platform::fill_random(drawn))
            return Error::other("system randomness failed");
        fresh = SecretBytes(drawn);
        OPENSSL_cleanse(drawn.data(), drawn.size());
    }
    TRY(store.set(fresh.bytes()));
    LOG_INFO(TARGET, "recovery: a new recovery key in the system store");
    // What the store kept wins: another writer may have got there first.
    auto kept = TRY(store.get());
    if (!kept)
        return Error::permission_denied("the key store did not keep the new key");
    return exactly_32(kept);
}

RecoveryKey recovery_key()
{
    // The static runs its initializer once, even with several threads calling, so a store that
    // fails at first is not tried again in this process and the key never changes midway.
    static RecoveryKey const key = [] {
        auto loaded = []() -> base::Result<std::array<std::uint8_t, 32>> {
            auto home = TRY(account_home());
            SecretServiceStore store;
            return load_recovery_key(key_folder(home), store);
        }();
        if (loaded) {
            RecoveryKey stored(*loaded, true);
            OPENSSL_cleanse(loaded->data(), loaded->size());
            return stored;
        }
        LOG_WARN(TARGET, "recovery: no system key store, this session's key only: {}", loaded.error());
        return RecoveryKey(session_key(), false);
    }();
    return key;
}

}
