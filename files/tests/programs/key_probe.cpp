// Prints the recovery key as hex with its stored flag, for tests that need real processes:
//   key_probe load <folder>   the load-or-make step against the Secret Service, in that folder
//   key_probe cell            the process-wide key, asked for twice
//   key_probe get-within <ms>  one lookup with that time limit
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "base/log.h"
#include "files/key/recovery_key.h"

namespace {

void print(std::span<std::uint8_t const> bytes, bool stored)
{
    for (auto b : bytes)
        std::printf("%02x", b);
    std::printf(" %s\n", stored ? "stored" : "session");
}

}

int main(int argc, char** argv)
{
    auto filter = base::log::Filter::parse("info");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(STDERR_FILENO, filter), filter);
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
        ulvo_files::key::SecretServiceStore store;
        auto key = ulvo_files::key::load_recovery_key(argv[2], store);
        if (!key) {
            std::fprintf(stderr, "error: %s\n", key.error().text().c_str());
            return 1;
        }
        print(*key, true);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "get-within") == 0) {
        ulvo_files::key::SecretServiceStore store(std::chrono::milliseconds(std::atoi(argv[2])));
        auto secret = store.get();
        if (!secret) {
            std::printf("error: %s\n", secret.error().text().c_str());
            return 1;
        }
        std::printf("%s\n", *secret ? "found" : "none");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "cell") == 0) {
        for (int i = 0; i < 2; ++i) {
            auto key = ulvo_files::key::recovery_key();
            print(key.bytes, key.stored);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: key_probe load <folder> | cell\n");
    return 2;
}
