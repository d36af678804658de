#include "lok/worker/language_registry.h"

#include <dlfcn.h>
#include <malloc.h>

#include "base/log.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";

using RegistryCall = void (*)();

struct Registry {
    RegistryCall take = nullptr;
    RegistryCall let_go = nullptr;
};

// The language tag library the engine loaded for itself; an engine built without it has none.
Registry const& registry()
{
    static Registry const found = [] {
        Registry calls;
        calls.take = reinterpret_cast<RegistryCall>(::dlsym(RTLD_DEFAULT, "lt_db_initialize"));
        calls.let_go = reinterpret_cast<RegistryCall>(::dlsym(RTLD_DEFAULT, "lt_db_finalize"));
        if (!calls.take || !calls.let_go)
            calls = {};
        return calls;
    }();
    return found;
}

}

void LanguageRegistry::hold()
{
    if (!m_engine_reference_dropped || m_held || !registry().take)
        return;
    registry().take();
    m_held = true;
}

void LanguageRegistry::release()
{
    if (!registry().let_go || (m_engine_reference_dropped && !m_held))
        return;
    registry().let_go();
    m_engine_reference_dropped = true;
    m_held = false;
    // The registry lay under what the load made after it: its pages go back only through a trim.
    ::malloc_trim(0);
    LOG_INFO(TARGET, "lok-worker: the language registry was let go; the heap holds {} MiB in use", ::mallinfo2().uordblks >> 20);
}

}
