/*
 * Looks up the real user id with getpwuid_r and copies the strings into an Account, since the
 * entry's pointers lead into a buffer that ends with the call.
 */
#include "platform/account.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ulvo_platform {

base::Result<Account> own_account()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        errno = 0;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer is too small. From 1024 it doubles up to 1 MiB; if that is still
        // too small, ERANGE is returned as the error.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (!found) {
            // A user without an entry can come with rc 0 and errno 0, which becomes ENOENT.
            int code = rc != 0 ? rc : (errno != 0 ? errno : ENOENT);
            return base::Error::from_errno(code);
        }
        Account account;
        account.home = found->pw_dir ? found->pw_dir : "";
        if (found->pw_gecos)
            account.comment = found->pw_gecos;
        return account;
    }
}

}
