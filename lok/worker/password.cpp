#include "lok/worker/password.h"

#include <atomic>

#include "base/log.h"
#include "base/named_mutex.h"
#include "base/utf8.h"
#include "lok/worker/unipoll.h"

namespace ulvo_lok::worker {

namespace {

base::NamedMutex<std::optional<std::string>> g_slot("the password lock");
std::atomic<bool> g_asked_without_password { false };

}

bool set_pending_password(std::optional<std::string> password)
{
    *g_slot.lock() = std::move(password);
    return g_asked_without_password.exchange(false);
}

std::optional<std::string> take_password_for(std::string const&)
{
    auto password = std::exchange(*g_slot.lock(), std::nullopt);
    LOG_INFO("ulvo_lok::worker::password", "lok-worker: a password asked, one given: {}", password.has_value());
    g_asked_without_password.store(!password.has_value());
    return password;
}

void office_callback(int type, char const* payload, void*)
{
    if (type != PASSWORD_QUESTION || !payload)
        return;
    auto url = base::from_utf8_lossy(payload);
    auto password = take_password_for(url);
    auto* office = engine();
    if (!office)
        return;
    if (password)
        office->set_document_password(url, std::string_view(*password));
    else
        office->set_document_password(url, std::nullopt);
}

}
