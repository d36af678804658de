#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"

namespace ulvo_files::key {

// Secret bytes that are wiped when they are released.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<std::uint8_t const> bytes)
        : m_bytes(bytes.begin(), bytes.end())
    {
    }
    SecretBytes(SecretBytes const& other)
        : m_bytes(other.m_bytes)
    {
    }
    SecretBytes(SecretBytes&& other) noexcept
        : m_bytes(std::move(other.m_bytes))
    {
    }
    SecretBytes& operator=(SecretBytes other) noexcept;
    ~SecretBytes();

    std::span<std::uint8_t const> bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }
    bool operator==(SecretBytes const& other) const { return m_bytes == other.m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The AES-256 key recovery points are sealed with. Copies are handed out; each wipes itself.
struct RecoveryKey {
    std::array<std::uint8_t, 32> bytes {};
    bool stored { false };

    RecoveryKey() = default;
    RecoveryKey(std::array<std::uint8_t, 32> const& key, bool is_stored)
        : bytes(key)
        , stored(is_stored)
    {
    }
    RecoveryKey(RecoveryKey const&) = default;
    RecoveryKey& operator=(RecoveryKey const&) = default;
    ~RecoveryKey();
};

// A secret store that keeps one key.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // None when no entry exists.
    virtual base::Result<std::optional<SecretBytes>> get() = 0;
    virtual base::Result<void> set(std::span<std::uint8_t const> secret) = 0;
};

// The key kept in the desktop's Secret Service. Every call has a time limit: a locked collection
// may ask for a password nobody can type, and the program must not wait for ever.
class SecretServiceStore final : public KeyStore {
public:
    explicit SecretServiceStore(std::chrono::milliseconds limit = std::chrono::seconds(5))
        : m_limit(limit)
    {
    }
    base::Result<std::optional<SecretBytes>> get() override;
    base::Result<void> set(std::span<std::uint8_t const> secret) override;

private:
    std::chrono::milliseconds m_limit;
};

// The process's key: the stored one, or a key of this session only when the store cannot be used
// (logged once). Never fails.
RecoveryKey recovery_key();

// Looks up the stored key, making and storing one when there is none, under the folder's
// ".recovery-key.lock" so processes that start together agree on one key.
base::Result<std::array<std::uint8_t, 32>> load_recovery_key(std::filesystem::path const& folder, KeyStore& store);

// The real user's home from the account database; the environment plays no part.
base::Result<std::filesystem::path> account_home();
std::filesystem::path key_folder(std::filesystem::path const& home);

}
