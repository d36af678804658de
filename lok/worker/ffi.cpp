#include "lok/worker/ffi.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>

#include "base/fatal.h"
#include "base/log.h"
#include "base/utf8.h"

namespace ulvo_lok::ffi {

namespace {

constexpr char const* TARGET = "ulvo_lok::ffi";

std::string last_dl_error()
{
    char const* text = ::dlerror();
    return text ? std::string(text) : std::string("dlopen failed");
}

base::Result<void*> lib_symbol(void* library, std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return std::unexpected(base::Error::other("bad symbol"));
    std::string symbol(name);
    ::dlerror();
    void* found = ::dlsym(library, symbol.c_str());
    if (!found)
        return std::unexpected(base::Error::not_found(last_dl_error()));
    return found;
}

using Hook = LibreOfficeKit* (*)(char const* install_path, char const* user_profile_url);

}

base::Result<std::string> c_string(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(base::Error::invalid_input("the string holds a NUL"));
    return std::string(text);
}

std::optional<std::string> take_engine_string(char* text)
{
    if (!text)
        return std::nullopt;
    auto copy = base::from_utf8_lossy(text);
    std::free(text);
    return copy;
}

base::Result<Office> lok_load(std::string_view install_path, std::string_view profile_url)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(install_path), error);
    if (error)
        return std::unexpected(base::Error::from_errno(error.value()));
    auto install = base::from_utf8_lossy(canonical.native());
    auto install_c = TRY(c_string(install));
    auto profile_c = TRY(c_string(profile_url));
    auto library_path = (canonical / "libmergedlo.so").native();
    if (library_path.find('\0') != std::string::npos)
        return std::unexpected(base::Error::invalid_input("the path holds a NUL"));

    void* library = ::dlopen(library_path.c_str(), RTLD_GLOBAL | RTLD_LAZY);
    if (!library)
        return std::unexpected(base::Error::other(fmt::format("dlopen {}: {}", base::from_utf8_lossy(library_path), last_dl_error())));
    auto hook = lib_symbol(library, "libreofficekit_hook_2");
    if (!hook)
        hook = lib_symbol(library, "libreofficekit_hook");
    if (!hook)
        return std::unexpected(hook.error());

    auto* kit = reinterpret_cast<Hook>(*hook)(install_c.c_str(), profile_c.c_str());
    if (!kit)
        return std::unexpected(base::Error::other(fmt::format("lok hook failed for {}", install)));
    kit->pClass->setOptionalFeatures(kit, OPTIONAL_FEATURES);
    LOG_INFO(TARGET, "lok: hooked {}", install);
    return Office(kit, library);
}

void Office::release()
{
    if (!m_kit)
        return;
    m_kit->pClass->destroy(m_kit);
    m_kit = nullptr;
    LOG_INFO(TARGET, "lok: destroyed");
}

void Office::register_callback(EngineCallback callback)
{
    m_kit->pClass->registerCallback(m_kit, callback, nullptr);
}

void Office::register_any_input_callback(AnyInputCallback callback)
{
    m_kit->pClass->registerAnyInputCallback(m_kit, callback, nullptr);
}

void Office::run_loop(PollCallback poll, WakeCallback wake, void* data)
{
    m_kit->pClass->runLoop(m_kit, poll, wake, data);
}

bool Office::join_threads()
{
    return m_kit->pClass->joinThreads(m_kit) != 0;
}

std::string Office::version_info()
{
    return take_engine_string(m_kit->pClass->getVersionInfo(m_kit)).value_or(std::string());
}

base::Result<void> Office::set_option(std::string_view name, std::string_view value)
{
    auto name_c = TRY(c_string(name));
    auto value_c = TRY(c_string(value));
    m_kit->pClass->setOption(m_kit, name_c.c_str(), value_c.c_str());
    return {};
}

void Office::set_document_password(std::string_view url, std::optional<std::string_view> password)
{
    auto url_c = c_string(url);
    if (!url_c)
        base::fatal("a url without NUL");
    std::optional<std::string> password_c;
    if (password) {
        auto checked = c_string(*password);
        if (!checked)
            base::fatal("no NUL");
        password_c = std::move(*checked);
    }
    m_kit->pClass->setDocumentPassword(m_kit, url_c->c_str(), password_c ? password_c->c_str() : nullptr);
}

base::Result<Office::Loaded> Office::load_document(std::string_view url, std::string_view options)
{
    auto url_c = TRY(c_string(url));
    auto options_c = TRY(c_string(options));
    auto* document = m_kit->pClass->documentLoadWithOptions(m_kit, url_c.c_str(), options_c.c_str());
    if (!document) {
        char* error = m_kit->pClass->getError(m_kit);
        std::string text = "unknown LOK error";
        if (error) {
            text = base::from_utf8_lossy(error);
            m_kit->pClass->freeError(error);
        }
        return std::unexpected(base::Error::other(std::move(text)));
    }
    Document loaded(document);
    auto view = loaded.view();
    LOG_INFO(TARGET, "lok: loaded into view {}", view);
    return Loaded { loaded, view };
}

void Document::destroy()
{
    if (!m_document)
        return;
    m_document->pClass->destroy(m_document);
    m_document = nullptr;
}

void Document::register_callback(EngineCallback callback, void* data)
{
    m_document->pClass->registerCallback(m_document, callback, data);
}

void Document::set_view(std::int32_t view)
{
    m_document->pClass->setView(m_document, view);
}

std::int32_t Document::view()
{
    return m_document->pClass->getView(m_document);
}

}
