// Loads the engine, then each document in turn, and asks its view's dispatcher for every command
// of the table; prints "unknown| id command" for each command no document's dispatcher knows, then
// "checked| count". Arguments: install folder, profile URL, document URLs.
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/util/URLTransformer.hpp>

#include "lok/commands/command_table.h"
#include "lok/worker/ffi.h"
#include "lok/worker/model/uno.h"

namespace {

using namespace ulvo_lok;
namespace model = worker::model;
namespace frame = model::star::frame;

int g_argc;
char** g_args;
ffi::Office* g_office;

// Callers use a result right after testing it, since this never returns; the flush is needed
// because `_exit` skips stdio buffers.
[[noreturn]] void fail(std::string const& text)
{
    std::printf("failed| %s\n", text.c_str());
    std::fflush(stdout);
    ::_exit(1);
}

// The commands of the table the current view's dispatcher answers.
std::set<std::string_view> known_here()
{
    auto context = model::component_context(*g_office);
    if (!context)
        fail(context.error().text());
    auto desktop = frame::Desktop::create(*context);
    // A query for an interface gives an empty reference when the object is null or lacks it, so a
    // gap anywhere in the chain from component to frame ends at the one check below.
    model::uno::Reference<frame::XModel> document(desktop->getCurrentComponent(), model::uno::UNO_QUERY);
    auto controller = document.is() ? document->getCurrentController() : nullptr;
    model::uno::Reference<frame::XDispatchProvider> provider(controller.is() ? controller->getFrame() : nullptr,
        model::uno::UNO_QUERY);
    if (!provider.is())
        fail("the document has no dispatcher");
    auto parser = model::star::util::URLTransformer::create(*context);
    std::set<std::string_view> known;
    for (auto const& row : commands::all_commands()) {
        model::star::util::URL url;
        // `parseStrict` splits `Complete` into the URL's other fields, which a dispatcher can read
        // to match a command.
        url.Complete = model::ustring(row.uno);
        parser->parseStrict(url);
        if (provider->queryDispatch(url, model::OUString(), 0).is())
            known.insert(row.uno);
    }
    return known;
}

int poll(void*, int)
{
    // Gathers the union over the documents: a command that only the second one knows is not
    // reported.
    std::set<std::string_view> known;
    for (int i = 3; i < g_argc; ++i) {
        auto loaded = g_office->load_document(g_args[i], "{}");
        if (!loaded)
            fail(loaded.error().text());
        known.merge(known_here());
        // Closed before the next load, so one document at a time is open when the desktop is asked
        // for its current component.
        loaded->document.destroy();
    }
    for (auto const& row : commands::all_commands())
        if (!known.contains(row.uno))
            std::printf("unknown| %s %s\n", std::string(row.id).c_str(), std::string(row.uno).c_str());
    // The count is the table's size whether or not commands were reported unknown, and the exit
    // code is 0 either way.
    std::printf("checked| %zu\n", commands::all_commands().size());
    std::fflush(stdout);
    g_office->release();
    ::_exit(0);
}

void wake(void*) { }

}

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    g_argc = argc;
    g_args = argv;
    auto office = ffi::lok_load(argv[1], argv[2]);
    if (!office) {
        std::printf("failed| %s\n", office.error().text().c_str());
        return 1;
    }
    // Points into this function's `office`, which stays alive for the loop because `run_loop` is
    // called from here.
    g_office = &*office;
    static char data;
    office->run_loop(poll, wake, &data);
    return 1;
}
