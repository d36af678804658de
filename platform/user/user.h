#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_platform::user {

// The account's full name, else the login name from USER.
base::Result<std::string> full_name();
// The name of an account comment (GECOS) field: its part before the first comma, trimmed; none
// when that is empty.
std::optional<std::string> name_from_comment(std::optional<std::string_view> comment);
// Every name that identifies the user: the full name, the shared author, USER and USERNAME.
base::Result<std::vector<std::string>> names();
// The configured author as it came, or the full name when it is empty.
base::Result<std::string> author_or_user(std::string const& author);
// The language in the catalog's short form ("zh-CN", "en-US"); ULVO_LOCALE overrides.
std::string locale();

}
