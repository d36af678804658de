#include <utility>

#include "base/log.h"
#include "components/overlays/dialogs.h"
#include "framework/element/view.h"
#include "framework/window/window.h"
#include "office/files/names.h"
#include "office/lib/notices.h"
#include "office/open/open.h"
#include "table/book.h"
#include "table/marks.h"

// The password prompt of a document the engine would not open without one.
namespace ulvo_table::book {

namespace {

using ivra::App;
using ivra::Window;
using ulvo_office::t;

constexpr char const* TARGET_LOCKED = "ulvo_office::dialogs";

// Empties the prompt's field: a masked field wipes what it held.
void wipe_field(ulvo_office::Office& office, App& app)
{
    if (!office.dialog)
        return;
    if (auto* locked = std::get_if<ulvo_office::dialog::Locked>(&*office.dialog))
        app.update_entity(locked->input, [](auto& field, auto& cx) { field.set_value("", cx); });
}

}

ivra::ElementBox Book::locked_dialog(ulvo_office::dialog::Locked const& asked, Window& window, ivra::Context<Book>& cx)
{
    using namespace ulvo_ivra_component::overlays;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    auto empty = t(app, "office.locked.empty");
    auto title = t(app, "office.locked.title", { { "name", ulvo_office::files::display_name(asked.path) } });
    // The prompt closes itself before it hands the text on, so the close also runs on a confirm:
    // either way the field is wiped and the next queued prompt may come.
    auto cancel = dialog::callback([weak](Window& shown, App& app) {
        if (auto book = weak.upgrade())
            app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) {
                wipe_field(state.office, c.app());
                ulvo_office::dialogs::dismiss_dialog(state, shown, c);
            });
    });
    auto prompt = dialogs::PromptDialog(ivra::ElementId::named_integer(ivra_shared_string::SharedString::from_static("office-locked"), asked.input.entity_id().as_u64()), title,
        asked.input, std::move(cancel))
                      .submit_label(t(app, "office.locked.open"))
                      .message(t(app, asked.tried ? "office.locked.wrong" : "office.locked.label"))
                      .validator(std::make_shared<std::function<std::optional<ivra::SharedString>(std::string_view)> const>(
                          [empty](std::string_view text) -> std::optional<ivra::SharedString> {
                              if (text.empty())
                                  return empty;
                              return std::nullopt;
                          }))
                      .on_submit(std::make_shared<std::function<void(std::string const&, Window&, App&)> const>(
                          [weak, path = asked.path, copy = asked.copy](std::string const& typed, Window& shown, App& app) {
                              auto book = weak.upgrade();
                              if (!book)
                                  return;
                              ulvo_office::Password password(typed);
                              bool ran = false;
                              app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) {
                                  ran = true;
                                  state.open_locked(shown, path, std::move(password), copy, c);
                              });
                              if (!ran)
                                  base::fatal("the password prompt's window did not take its password");
                          }));
    return marks::marked("office-locked", ivra::a11y::Role::Group, title, std::move(prompt).render(window, app));
}

void Book::open_locked(Window&, std::filesystem::path path, ulvo_office::Password password, bool copy, ivra::Context<Book>& cx)
{
    LOG_INFO(TARGET_LOCKED, "office: opening {} again with its password", ulvo_office::files::display_name(path));
    // A file goes through the registry again (its entry went with the refusal, and it may be open
    // by now); a document's own copy opens straight into a new tab.
    if (!copy) {
        ulvo_office::open::open_path(*this, std::move(path), std::move(password), cx);
        return;
    }
    auto id = office.take_tab_id();
    ulvo_office::open::start_open(*this, id, ulvo_office::OpenSource { ulvo_office::OpenSource::LockedCopy { std::move(path), std::move(password) } }, cx);
}

}
