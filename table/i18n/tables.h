#pragma once

#include <span>

#include "components/i18n/builtin.h"

// The app's message tables, made from en-US.po and zh-CN.po at build time.
namespace ulvo_table::i18n {

std::span<ulvo_ivra_component::i18n::builtin::Row const> en_us();
std::span<ulvo_ivra_component::i18n::builtin::Row const> zh_cn();

}
