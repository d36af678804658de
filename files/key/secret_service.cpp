/*
 * Reads and writes the recovery key through libsecret, with a time limit on each get or set. Both
 * build a Deadline, connect under it, then run one search or store call with the same cancellable,
 * so a helper thread can break off whichever blocking call is under way. The two reach the same
 * entry because they pass the same schema and the same three attribute values.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "files/key/recovery_key.h"

namespace ulvo_files::key {

using base::Error;

namespace {

// Changing any of these three values makes an existing entry impossible to find. load_recovery_key
// would then store a new key, and points sealed with the old one would no longer open.
constexpr char const* SERVICE = "UlvoOffice Recovery";
constexpr char const* USER = "recovery-key";
constexpr char const* ENTRY_TARGET = "default";

SecretSchema const* schema()
{
    // Found again by its three attributes alone; the schema name libsecret stores beside them
    // names this client.
    static SecretSchema const value = {
        "org.ulvooffice.RecoveryKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "target", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// Cancels the call it guards when the limit passes first.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new())
        , m_thread([this, limit] {
            std::unique_lock lock(m_mutex);
            // The wait gives false only when the limit passes while m_finished is still false.
            // m_expired is set before the cancel, so a call that fails because of it already finds
            // expired() true.
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                m_expired = true;
                g_cancellable_cancel(m_cancellable);
            }
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        // The thread uses the cancellable, the mutex and the flags, so it is woken and joined
        // before the reference is dropped and the members go away.
        m_done.notify_all();
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    GCancellable* cancellable() const { return m_cancellable; }
    bool expired()
    {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished { false };
    bool m_expired { false };
    // Declared last so that it is constructed last: the thread starts at once and uses the members
    // above.
    std::thread m_thread;
};

std::string message_of(GError* error, Deadline& deadline)
{
    if (deadline.expired())
        return "the secret service did not answer in time";
    std::string text = error ? error->message : "unknown error";
    return text;
}

// On success the caller owns the service reference and must unref it.
base::Result<SecretService*> connect(Deadline& deadline)
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    if (!service) {
        auto text = message_of(error, deadline);
        if (error)
            g_error_free(error);
        return Error::other(fmt::format("no credential entry: {}", text));
    }
    return service;
}

}

base::Result<std::optional<SecretBytes>> SecretServiceStore::get()
{
    // One limit covers both calls: with 5 seconds, a connect that takes 2 leaves 3 for the search.
    Deadline deadline(m_limit);
    auto* service = TRY(connect(deadline));
    GError* error = nullptr;
    GHashTable* attributes = secret_attributes_build(schema(), "service", SERVICE, "username", USER, "target", ENTRY_TARGET, nullptr);
    auto items = secret_service_search_sync(service, schema(),
        attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), deadline.cancellable(), &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    // The error decides, not the list: a null list without an error just means that nothing
    // matched, and get then returns none.
    if (error) {
        auto text = message_of(error, deadline);
        g_error_free(error);
        return Error::permission_denied(fmt::format("the key store keeps the recovery key: {}", text));
    }
    std::optional<SecretBytes> found;
    if (items) {
        auto* value = secret_item_get_secret(SECRET_ITEM(items->data));
        if (value) {
            gsize length = 0;
            auto const* bytes = reinterpret_cast<std::uint8_t const*>(secret_value_get(value, &length));
            found = SecretBytes({ bytes, length });
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
    }
    return found;
}

base::Result<void> SecretServiceStore::set(std::span<std::uint8_t const> secret)
{
    Deadline deadline(m_limit);
    auto* service = TRY(connect(deadline));
    GError* error = nullptr;
    auto* value = secret_value_new(reinterpret_cast<gchar const*>(secret.data()), static_cast<gssize>(secret.size()), "text/plain");
    GHashTable* attributes = secret_attributes_build(schema(), "service", SERVICE, "username", USER, "target", ENTRY_TARGET, nullptr);
    auto label = fmt::format("Password for '{}' on '{}' ({})", USER, SERVICE, ENTRY_TARGET);
    // An entry in the default collection with the same attributes is updated, not doubled.
    bool stored = secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
        deadline.cancellable(), &error);
    // The references are dropped before the result is looked at, so both outcomes release them.
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(service);
    if (!stored) {
        auto text = message_of(error, deadline);
        if (error)
            g_error_free(error);
        return Error::other(fmt::format("the key store refused the key: {}", text));
    }
    return {};
}

}
