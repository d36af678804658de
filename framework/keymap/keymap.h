#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/keymap/binding.h"

namespace ivra {

// Every key binding of the program in definition order, indexed by action type. It only grows,
// so an index stays valid for the life of the App.
class Keymap {
public:
    struct Match {
        std::vector<KeyBinding> bindings;
        bool pending { false };
    };

    // Appends a batch and raises the version once, also for an empty batch.
    void add_bindings(std::vector<KeyBinding> batch);

    // The bindings that apply to the keystrokes typed so far in this context stack (root first),
    // in precedence order, and whether a longer binding could still complete.
    Match match_input(std::span<Keystroke const> input, std::span<KeyContext const> stack) const;
    bool is_binding_active(KeyBinding const& binding, std::span<KeyContext const> stack) const;
    // The binding that would dispatch this action here, for menus.
    std::optional<KeyBinding> binding_for_action(Action const& action, std::span<KeyContext const> stack) const;

    std::vector<KeyBinding> const& bindings() const { return m_bindings; }
    std::vector<std::size_t> const& disabling_binding_indices() const { return m_disabling; }
    std::vector<std::size_t> const* binding_indices_for(TypeId type) const;
    std::uint64_t version() const { return m_version; }

private:
    // The deepest prefix of the stack where the binding's predicate holds; none when it holds nowhere.
    static std::optional<std::size_t> depth_of(KeyBinding const& binding, std::span<KeyContext const> stack);
    bool disabled_by_later(std::size_t index) const;

    std::vector<KeyBinding> m_bindings;
    std::vector<std::size_t> m_disabling;
    std::unordered_map<TypeId, std::vector<std::size_t>, TypeIdHash> m_by_action;
    std::uint64_t m_version { 0 };
};

}

namespace ivra {

// The application's keymap, shared with every window's dispatch trees: many readers or one writer
// at a time, on the main thread. A conflicting borrow is a fault of the program and stops it.
class KeymapCell {
public:
    class Read {
    public:
        explicit Read(KeymapCell const& cell);
        ~Read();
        Read(Read const&) = delete;
        Read& operator=(Read const&) = delete;
        Keymap const& operator*() const { return m_cell.m_keymap; }
        Keymap const* operator->() const { return &m_cell.m_keymap; }

    private:
        KeymapCell const& m_cell;
    };
    class Write {
    public:
        explicit Write(KeymapCell& cell);
        ~Write();
        Write(Write const&) = delete;
        Write& operator=(Write const&) = delete;
        Keymap& operator*() const { return m_cell.m_keymap; }
        Keymap* operator->() const { return &m_cell.m_keymap; }

    private:
        KeymapCell& m_cell;
    };

    Read read() const { return Read(*this); }
    Write write() { return Write(*this); }

private:
    Keymap m_keymap;
    mutable int m_readers { 0 };
    bool m_writing { false };
};

}
