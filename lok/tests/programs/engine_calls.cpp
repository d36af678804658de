// Loads the engine and one document, then prints what each engine call wrapper gives, one line per
// call, for the engine tests to check. Arguments: install folder, profile URL, document URL,
// scratch folder URL.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "lok/worker/ffi.h"

namespace {

using namespace ulvo_lok::ffi;

// `poll` ignores its parameters and takes its input from these two, so `main` fills both before it
// starts the loop.
char** g_args;
Office* g_office;

template<typename T>
std::string shown(base::Result<T> const& result)
{
    if (!result)
        return "error " + std::string(base::error_kind_name(result.error().kind())) + ": " + result.error().text();
    // Only a string result carries its text; other result types print a bare `ok`, so their values
    // need not convert to text.
    if constexpr (std::is_same_v<T, std::string>)
        return "ok " + *result;
    else
        return "ok";
}

void line(char const* name, std::string const& text)
{
    std::printf("%s| %s\n", name, text.c_str());
}

// Does the whole run in its first call and leaves the process from inside, so the loop never gets
// to a second one.
int poll(void*, int)
{
    std::string scratch = g_args[4];
    line("load missing", shown(g_office->load_document(scratch + "/missing.ods", "{}")));
    auto loaded = g_office->load_document(g_args[3], "{}");
    if (!loaded) {
        line("load", loaded.error().text());
        // `_exit` does not flush stdio, so without this the buffered lines would be lost when
        // output is a pipe.
        std::fflush(stdout);
        ::_exit(1);
    }
    auto& document = loaded->document;
    line("part name", shown(document.part_name(0)));
    line("missing query", shown(document.command_values(".uno:SelectedRange")));
    // The explicit length keeps the NUL inside the view: 9 characters, the NUL and 6 more make 16.
    // A plain literal would stop at `.uno:Cell`.
    line("query with nul", shown(document.command_values(std::string_view(".uno:Cell\0Cursor", 16))));
    line("cell cursor", shown(document.command_values(".uno:CellCursor")).substr(0, 40));
    line("post with nul", shown(document.post_uno_command(std::string_view(".uno:Bold\0", 10), std::nullopt, false)));
    line("save", shown(document.save_as(scratch + "/saved.ods", "ods", "")));
    // Must follow the save above: `saved.ods` is then a file, so no path can lie beneath it.
    line("save nowhere", shown(document.save_as(scratch + "/saved.ods/x.ods", "ods", "")));
    line("set clipboard", shown(document.set_clipboard("text/plain;charset=utf-8", std::vector<std::uint8_t> { 'h', 'i' })));
    auto flavours = document.clipboard({ "text/plain;charset=utf-8", "image/png" });
    if (flavours) {
        std::string listed;
        for (auto const& flavour : *flavours)
            listed += flavour.type + "=" + std::to_string(flavour.bytes.size()) + ";";
        line("clipboard", "ok " + listed);
    } else {
        line("clipboard", shown(flavours));
    }
    line("selection", shown(document.text_selection()));
    std::fflush(stdout);
    document.destroy();
    g_office->release();
    ::_exit(0);
}

void wake(void*) { }

}

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    g_args = argv;
    auto office = lok_load(argv[1], argv[2]);
    if (!office) {
        std::printf("lok_load| %s\n", office.error().text().c_str());
        return 1;
    }
    g_office = &*office;
    static char data;
    office->run_loop(poll, wake, &data);
    // Reached only when the loop ends without `poll` having run to its exit.
    return 1;
}
