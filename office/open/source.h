#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "base/wipe.h"
#include "lok/client/lok_client.h"

namespace ulvo_office {

// A typed password: wiped when it goes and when it is moved from, and with no way to be printed,
// so it reaches neither the log nor a leftover heap block.
class Password {
public:
    Password() = default;
    explicit Password(std::string text)
        : m_text(std::move(text))
    {
    }
    Password(Password const& other)
        : m_text(other.m_text)
    {
    }
    Password(Password&& other) noexcept
        : m_text(std::move(other.m_text))
    {
        base::wipe(other.m_text);
    }
    Password& operator=(Password other) noexcept
    {
        base::wipe(m_text);
        m_text = std::move(other.m_text);
        base::wipe(other.m_text);
        return *this;
    }
    ~Password() { base::wipe(m_text); }

    bool empty() const { return m_text.empty(); }
    std::string_view text() const { return m_text; }
    void wipe() { base::wipe(m_text); }

private:
    std::string m_text;
};

// What an opening starts from.
struct OpenSource {
    // A file the user named; its registry entry was made for it.
    struct File {
        std::filesystem::path path;
        Password password;
        std::uint64_t registry_id { 0 };
    };
    // A document that already sits in its own work folder (a new one, one kept by recovery).
    struct Copy {
        std::filesystem::path path;
    };
    // Such a copy, with the password typed for it.
    struct LockedCopy {
        std::filesystem::path path;
        Password password;
    };
    // Converted text: written to the target in the new tab's work folder, then opened as text.
    struct Import {
        std::filesystem::path target;
        std::shared_ptr<std::string const> bytes;
        ulvo_lok::client::TextImport options;
    };
    std::variant<File, Copy, LockedCopy, Import> kind;

    // The path the engine opens.
    std::filesystem::path const& path() const;
    bool is_file() const { return std::holds_alternative<File>(kind); }
    bool is_import() const { return std::holds_alternative<Import>(kind); }
    // Every kind but a file is a copy in a work folder.
    bool is_copy() const { return !is_file(); }
    // A password was given with it (a file's typed one, or any locked copy's).
    bool password_tried() const;
};

}
