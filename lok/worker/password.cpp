/*
 * Hands a waiting password to the engine at most once. `set_pending` fills the slot,
 * `office_callback` empties it through `take_for` when the engine asks, and the next `set_pending`
 * reports whether the latest question found it empty.
 */
#include "lok/worker/password.h"

#include "base/log.h"
#include "base/utf8.h"
#include "base/wipe.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

// Copies in and out of the slot rather than moves: a moved-from text may keep its bytes, and the
// slot's own buffer is wiped before it is let go.
void clear_slot(std::optional<std::string>& slot)
{
    if (slot)
        base::wipe(*slot);
    slot.reset();
}

}

bool PasswordSlot::set_pending(std::optional<std::string> password)
{
    {
        auto slot = m_slot.lock();
        clear_slot(*slot);
        if (password)
            slot->emplace(*password);
    }
    // The parameter holds a second copy of the text, so it is wiped as well.
    clear_slot(password);
    // Reads and resets in one step, so an unanswered question is reported only once.
    return m_asked_without_password.exchange(false);
}

std::optional<std::string> PasswordSlot::take_for(std::string const&)
{
    std::optional<std::string> password;
    {
        auto slot = m_slot.lock();
        if (*slot)
            password.emplace(**slot);
        clear_slot(*slot);
    }
    LOG_INFO("ulvo_lok::worker::password", "lok-worker: a password asked, one given: {}", password.has_value());
    // Each question overwrites the flag: an answered one after an unanswered one leaves it false.
    m_asked_without_password.store(!password.has_value());
    return password;
}

void office_callback(int type, char const* payload, void* data)
{
    if (type != PASSWORD_QUESTION || !payload || !data)
        return;
    auto& worker = *static_cast<Worker*>(data);
    auto url = base::from_utf8_lossy(payload);
    auto password = worker.password().take_for(url);
    auto* office = worker.engine();
    if (!office)
        return;
    if (password) {
        office->set_document_password(url, std::string_view(*password));
        base::wipe(*password);
    } else {
        office->set_document_password(url, std::nullopt);
    }
}

}
