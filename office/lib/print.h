#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "framework/app/async_context.h"
#include "framework/app/prompt.h"
#include "framework/executor/task.h"
#include "office/lib/office.h"
#include "platform/print/portal.h"

// Printing a PDF the engine wrote: the desktop's print dialog and job, then the print copy gone,
// whatever the answer and whether or not the window is still there.
namespace ulvo_office {

// Hands a PDF to the desktop's printing; the desktop print portal unless a test says otherwise.
using Printer = std::function<ulvo_platform::print::linux::PrintOperation(std::filesystem::path)>;
Printer portal_printer();

// "Printing failed: {error}" on the window.
void show_print_failure(Office const& office, base::Error const& error, ivra::App& app);

// Prints `pdf` and removes it once the printing answered; a failure is told to the window when
// it is still there, else logged. The copy is removed even when its window went.
template<typename W>
ivra::Task<void> print_task(ivra::WeakEntity<W> weak, std::filesystem::path pdf, Printer printer, ivra::AsyncContext async)
{
    auto operation = printer(pdf);
    auto outcome = co_await ivra::PromptAnswer<base::Result<bool>>(std::move(operation.outcome()));
    std::error_code failed;
    std::filesystem::remove(pdf, failed);
    if (failed)
        LOG_ERROR(TARGET, "office: the print copy {} stays: {}", pdf.string(), failed.message());
    if (outcome) {
        LOG_INFO(TARGET, "office: print done, printed {}", *outcome);
        co_return;
    }
    auto told = async.update_entity(weak, [&](W& state, ivra::Context<W>& cx) { show_print_failure(state.office, outcome.error(), cx.app()); });
    if (!told)
        LOG_ERROR(TARGET, "office: printing failed after its window closed: {}", outcome.error().text());
}

}
