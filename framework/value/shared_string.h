#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ivra_shared_string {

// The framework's immutable text. Ids and labels are cloned every frame, so a clone never
// allocates, and texts of up to 23 bytes never allocate at all. One tag byte at the start tells
// the three forms apart: 0..23 is the length of an inline text, 24 a text with static lifetime,
// 25 a shared heap block (strong count, weak count, then the bytes).
class SharedString {
public:
    static constexpr std::size_t INLINE_CAPACITY = 23;
    static constexpr std::uint8_t STATIC_TAG = 24;
    static constexpr std::uint8_t HEAP_TAG = 25;

    SharedString() noexcept { clear_to_empty(); }
    // Borrowed text is copied: inline when short, else into a fresh block.
    SharedString(std::string_view text);
    SharedString(char const* text)
        : SharedString(std::string_view(text))
    {
    }
    // An owned buffer is copied the same way and then released; its allocation is never adopted.
    SharedString(std::string&& text);

    // Text that lives for the whole run: referenced, never copied or counted. Literals get this
    // form through the `_ss` suffix.
    static SharedString from_static(std::string_view text) noexcept;

    SharedString(SharedString const& other) noexcept;
    SharedString(SharedString&& other) noexcept;
    SharedString& operator=(SharedString const& other) noexcept;
    SharedString& operator=(SharedString&& other) noexcept;
    ~SharedString() { release(); }

    std::string_view view() const noexcept;
    char const* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    std::uint8_t tag() const noexcept { return m_raw[0]; }
    bool is_inline() const noexcept { return tag() <= INLINE_CAPACITY; }
    bool is_static() const noexcept { return tag() == STATIC_TAG; }
    bool is_heap() const noexcept { return tag() == HEAP_TAG; }
    // The strong count of the shared block, 0 for the other forms.
    std::size_t strong_count() const noexcept;

    operator std::string_view() const noexcept { return view(); }
    std::string to_string() const { return std::string(view()); }

    friend bool operator==(SharedString const& a, SharedString const& b) noexcept;
    friend bool operator==(SharedString const& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(SharedString const& a, char const* b) noexcept { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(SharedString const& a, SharedString const& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(SharedString const& a, std::string_view b) noexcept
    {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(SharedString const& a, char const* b) noexcept
    {
        return a.view() <=> std::string_view(b);
    }

private:
    struct Block {
        std::atomic<std::size_t> strong;
        std::atomic<std::size_t> weak;
        // The text follows the two counts.
        char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
    };

    void clear_to_empty() noexcept;
    void release() noexcept;
    void build(std::string_view text);
    void const* pointer() const noexcept;
    void set_pointer(void const* p) noexcept;
    void set_length(std::size_t n) noexcept;
    std::size_t stored_length() const noexcept;

    alignas(8) unsigned char m_raw[24];
};

static_assert(sizeof(SharedString) == 24);

inline std::ostream& operator<<(std::ostream& out, SharedString const& s) { return out << s.view(); }

namespace literals {
// Literals live for the whole run, so they take the static form.
inline SharedString operator""_ss(char const* text, std::size_t length) noexcept
{
    return SharedString::from_static(std::string_view(text, length));
}
}

}

template<>
struct std::hash<ivra_shared_string::SharedString> {
    std::size_t operator()(ivra_shared_string::SharedString const& s) const noexcept
    {
        return std::hash<std::string_view> {}(s.view());
    }
};

template<>
struct fmt::formatter<ivra_shared_string::SharedString> : fmt::formatter<std::string_view> {
    template<typename Context>
    auto format(ivra_shared_string::SharedString const& s, Context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(s.view(), ctx);
    }
};
