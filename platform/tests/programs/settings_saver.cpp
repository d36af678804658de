// Saves `count` keys "<prefix>-<n>" into a settings file, one save each, as a separate process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/settings/settings.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: settings_saver <file> <prefix> <count>\n");
        return 2;
    }
    int count = std::atoi(argv[3]);
    for (int n = 0; n < count; ++n) {
        auto key = std::string(argv[2]) + "-" + std::to_string(n);
        auto saved = ulvo_platform::settings::save_key(argv[1], key, n);
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().text().c_str());
            return 1;
        }
    }
    return 0;
}
