#include "table/rules/window.h"

#include <utility>
#include <variant>

#include "base/log.h"
#include "lok/sheet/data.h"
#include "office/lib/worker_calls.h"
#include "office/lok/commands.h"
#include "table/answers/window.h"
#include "table/book.h"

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

}
