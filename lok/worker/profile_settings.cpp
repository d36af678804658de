/*
 * Rewrites the profile's settings file so that a fixed set of values wins over the stored ones.
 * `lock_down_profile` reads the old text, `merged` carries over the lines that `sets_ours` does
 * not claim and appends one `item` per entry of `SETTINGS`, and the result is written back. As the
 * earlier values are dropped first, a second run on the same file gives the same text.
 */
#include "lok/worker/profile_settings.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "base/private_file.h"

namespace ulvo_lok::worker {

namespace {

namespace fs = std::filesystem;

struct Setting {
    std::string_view path;
    std::string_view name;
    std::string_view type;
    std::string_view value;
};

// Calc's link update mode 1 is "never".
constexpr std::array<Setting, 3> SETTINGS { {
    { "/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "xs:boolean", "true" },
    { "/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "xs:int", "3" },
    { "/org.openoffice.Office.Calc/Content/Update", "Link", "xs:int", "1" },
} };

constexpr std::string_view HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                  "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
constexpr std::string_view TAIL = "</oor:items>";

std::string item(Setting const& setting)
{
    // The fields go in without XML escaping, so no entry of `SETTINGS` may hold a character such
    // as an ampersand or a quote.
    return fmt::format("<item oor:path=\"{}\"><prop oor:name=\"{}\" oor:op=\"fuse\"><value>{}</value></prop></item>\n",
        setting.path, setting.name, setting.value);
}

// The engine writes one item per line; a line that sets one of our keys is dropped.
bool sets_ours(std::string_view line)
{
    // Path and name must both match: two of our settings share the Scripting path, and the path
    // alone would also drop unrelated settings stored under it.
    for (auto const& setting : SETTINGS) {
        if (line.find(fmt::format("oor:path=\"{}\"", setting.path)) != std::string_view::npos
            && line.find(fmt::format("oor:name=\"{}\"", setting.name)) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string merged(std::string const& existing)
{
    std::string body;
    auto tail = existing.rfind(TAIL);
    // With no item or no closing tag, as in a missing or empty file, nothing is carried over and
    // the output holds our settings alone. The old root element is always left behind, since
    // `HEAD` supplies a new one.
    auto start = existing.find("<item ");
    if (tail != std::string::npos && start != std::string::npos && start < tail) {
        std::istringstream lines(existing.substr(start, tail - start));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && !sets_ours(line))
                body += line + "\n";
        }
    }
    for (auto const& setting : SETTINGS)
        body += item(setting);
    return fmt::format("{}{}{}\n", HEAD, body, TAIL);
}

}

base::Result<void> lock_down_profile(fs::path const& profile)
{
    auto user = profile / "user";
    std::error_code error;
    fs::create_directories(user, error);
    if (error)
        return base::Error::from_errno(error.value(), user.native());
    auto target = user / "registrymodifications.xcu";
    std::string existing;
    if (std::ifstream in(target, std::ios::binary); in)
        existing.assign(std::istreambuf_iterator<char>(in), {});
    auto text = merged(existing);

    return base::write_private_file(target, text);
}

}
