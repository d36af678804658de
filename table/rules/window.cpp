#include "table/rules/window.h"

#include <utility>
#include <variant>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/forms/select.h"
#include "components/overlays/dialog.h"
#include "framework/window/window.h"
#include "lok/sheet/data.h"
#include "office/lib/worker_calls.h"
#include "office/lok/commands.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/options/options.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::rules {

void open_conditional_formats(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx)
{
    answers::ask(
        book, tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_conditional_formats(engine, doc); },
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::conditional_formats(asked, std::move(answer), state); });
}

void remove_conditional_format(book::Book& book, ivra::Context<book::Book>& cx)
{
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* list = taken ? std::get_if<slot::ConditionalList>(&*taken) : nullptr;
    if (!list || list->chosen >= list->formats.size())
        return;
    auto const& format = list->formats[list->chosen];
    LOG_INFO("ulvo_table::rules", "table: removes the {} format of {}", format.kind, format.range);
    // The key, not the position: the engine names its formats by a number of its own.
    ulvo_office::lok::run_command_on(book.office, list->tab, list->stamp, "rules.conditional",
        { ulvo_lok::sheet::data::conditional_change_json(ulvo_lok::sheet::data::FormatRemoval { format.key }) }, cx.app());
}

std::optional<ivra::ElementBox> format_list_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto const* shown = book.dialogs.dialog ? std::get_if<slot::ConditionalList>(&*book.dialogs.dialog) : nullptr;
    if (!shown)
        return std::nullopt;
    using ivra_shared_string::SharedString;
    using ulvo_ivra_component::buttons::ButtonVariant;
    using ulvo_ui::i18n::t;
    namespace dialog = ulvo_ivra_component::overlays::dialog;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    auto named = [](char const* name) { return ivra::ElementId::name(SharedString::from_static(name)); };
    auto pick = ulvo_ivra_component::forms::select::Select(named("table-formats-pick"), options::conditional_items(shown->formats, app))
                    .label(t(app, "table.rules.formats_title"))
                    .selected(SharedString(std::to_string(shown->chosen)))
                    .on_change(slot::on_pick(weak,
                        slot::index_picker<slot::ConditionalList, book::Book>(slot::field<&slot::ConditionalList::chosen>, shown->formats.size(), "conditional formats are listed by index")));
    auto remove = [](book::Book& state, ivra::Window&, ivra::Context<book::Book>& c) { remove_conditional_format(state, c); };
    return dialog::Dialog(named("table-formats"), t(app, "table.rules.formats_title"), actions::dialog_closer(weak))
        .child(marks::marked("table-formats-pick", ivra::a11y::Role::Group, std::nullopt, std::move(pick).render(window, app)))
        .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
        .footer_item(actions::stop_button("table-formats-remove", t(app, "table.rules.remove"), ButtonVariant::Danger, slot::on_press<book::Book>(weak, remove), window, app))
        .render(window, app);
}

}
