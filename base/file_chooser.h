#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/one_shot.h"

// The desktop's file panel, as the window-system layer reaches it for the App's path prompts. The
// layer cannot reach the platform services, so the program plugs the one panel of the process in
// here at start; until then a prompt answers that there is none.
namespace base {

struct PathsQuestion {
    bool files { true };
    bool folders { false };
    bool several { false };
    // The label of the panel's accept button; the panel's own when none.
    std::optional<std::string> prompt {};
};

// An error, none when the user cancelled, or the chosen absolute paths (never empty).
using PathsAnswer = Result<std::optional<std::vector<std::filesystem::path>>>;
// An error, none when the user cancelled, or the chosen absolute path.
using NewPathAnswer = Result<std::optional<std::filesystem::path>>;

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Both answer once, from any thread; the caller never waits for the panel.
    virtual OneShotReceiver<PathsAnswer> choose_paths(PathsQuestion question) = 0;
    // `folder` is where the panel starts (none: the panel's choice), `name` the suggested file name.
    virtual OneShotReceiver<NewPathAnswer> choose_new_path(std::optional<std::filesystem::path> folder, std::string name) = 0;
};

void set_file_chooser(std::shared_ptr<FileChooser> chooser);
std::shared_ptr<FileChooser> file_chooser();

}
