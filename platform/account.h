#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace ulvo_platform {

// What the program reads of the real user's account database entry.
struct Account {
    std::string home;
    std::optional<std::string> comment;
};

// The entry of the real user id, or the system error the lookup left.
base::Result<Account> own_account();

}
