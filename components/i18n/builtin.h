#pragma once

#include <span>
#include <string_view>

namespace ulvo_ivra_component::i18n::builtin {

struct Row {
    std::string_view key;
    std::string_view text;
};

// The library's own texts, the same keys in the same order in both (made from builtin/*.po).
std::span<Row const> en_us();
std::span<Row const> zh_cn();

// The text in the locale's built-in table ("zh-CN" reads Chinese, every other code English),
// else the English one; stops the program on a key neither holds.
std::string_view lookup(std::string_view locale, std::string_view key);

}
