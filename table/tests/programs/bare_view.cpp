// One document's view alone in the app's window root (its title bar and menus, no tabs, bars,
// headers or status bar), on a worker of its own, with the keyboard in the view: what the program
// showed before the spreadsheet window, so that a benchmark can set the window's typing beside the
// bare view's on the same machine in the same minutes. Logs as the program does (the log folder
// under HOME) and titles its window "UlvoTable". Standard input's end quits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "components/assets/assets.h"
#include "components/init.h"
#include "framework/element/view.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/window_handle.h"
#include "lok/view/actions.h"
#include "lok/view/clip.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "platform/logging/logging.h"
#include "table/book.h"
#include "table/desktop.h"
#include "table/i18n/tables.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/run/window_options.h"
#include "ui/settings/panels.h"
#include "ui/shell/root.h"
#include "ui/shell/shell.h"
#include "ui/theme/theme.h"

using namespace ivra;

namespace {

namespace fs = std::filesystem;
constexpr auto KIND = ulvo_platform::AppKind::UlvoTable;

struct Page {
    Entity<ulvo_lok::view::LokView> view;
    FocusHandle focus;
    ElementBox render(Window&, Context<Page>&)
    {
        return into_element(ulvo_ui::shell::Shell(SharedString::from_static("UlvoTable"), focus).chrome().child(into_element(view)));
    }
};

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bare_view FILE\n", stderr);
        return 2;
    }
    ulvo_table::wire_desktop_services();
    ulvo_ui::commands::register_actions();
    ulvo_lok::view::register_actions();
    if (auto started = ulvo_platform::logging::start(KIND); !started)
        std::fprintf(stderr, "no log file: %s\n", started.error().text().c_str());
    // Under HOME, which a benchmark gives a scratch folder of its own: ended by a signal, the
    // program leaves its worker's profile there rather than in the shared temporary folder.
    char const* home = std::getenv("HOME");
    std::string folder = std::string(home && *home ? home : "/tmp") + "/ulvo-bare-view-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return 1;
    auto worker = ulvo_office::lok::start_worker(KIND, fs::path(folder) / "profile");
    if (!worker) {
        std::fprintf(stderr, "the worker did not start: %s\n", worker.error().text().c_str());
        return 1;
    }
    auto opened = ulvo_table::book::open_document(*worker, argv[1], ulvo_lok::protocol::Wanted::Spreadsheet);
    if (!opened) {
        std::fprintf(stderr, "the file did not open: %s\n", opened.error().text().c_str());
        return 1;
    }
    int status = testing::run_on_x11(
        [&](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto components = ulvo_ivra_component::init(app); !components)
                std::fprintf(stderr, "the component library did not start: %s\n", components.error().text().c_str());
            ulvo_ui::settings::panels::init_panels({}, nullptr, app);
            ulvo_ui::theme::init_theme(app);
            ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
            ulvo_ui::commands::bind_keys(app);
            ulvo_lok::view::LokView::bind_keys(app);
            auto options = ulvo_ui::run::window_options(KIND, app, 1100, 720);
            auto shown = app.open_window<ulvo_ui::shell::root::Root>(std::move(options), [&](Window& window, App& app) {
                auto view = ulvo_lok::view::LokView::create(*worker, opened->doc,
                    ulvo_lok::view::LokView::Opened { opened->info.size.width, opened->info.size.height, opened->info.pages, opened->info.size.size_changes },
                    std::make_shared<ulvo_lok::view::clip::DesktopClipboard>(), app);
                window.focus(app.read(view).focus, app);
                auto page = app.new_entity<Page>([&](auto&) { return Page { view, app.new_focus_handle() }; });
                std::vector<ulvo_ui::commands::Command> commands(ulvo_ui::commands::COMMANDS.begin(), ulvo_ui::commands::COMMANDS.end());
                return ulvo_ui::shell::root::Root::create(KIND, AnyView::of(page), true, commands, {}, window, app);
            });
            if (!shown) {
                std::fprintf(stderr, "the window did not open: %s\n", shown.error().text().c_str());
                app.quit();
                return;
            }
            app.activate(true);
        },
        [](App&, std::string const&) {});
    (void)(*worker)->lock()->shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
