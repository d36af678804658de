#pragma once

#include <string>
#include <string_view>

// What the engine needs in the environment before it is loaded, set by the worker itself: a
// worker started by something else than the program still runs its loop, answers its shutdown and
// writes text files in the encoding it is asked for.
namespace ulvo_lok::worker {

// The loop the worker serves exists only in the engine's single-thread mode; without it the
// engine's teardown waits for ever on a main thread of its own. Calc's twips messages are what the
// event parser reads.
inline constexpr std::string_view REQUIRED_LOK_OPTIONS[] = { "unipoll", "sc_print_twips_msgs" };

// The caller's ':'-separated engine options with every required one added that it lacks.
std::string with_required_lok_options(std::string_view options);

// The locale the engine should run in when the caller's is `name` ("" for none): the same one when
// its text encoding is UTF-8, else "C.UTF-8". This engine writes exported text in the process's
// encoding whatever the export options ask; its own locale comes from the load options instead.
std::string utf8_locale_for(std::string_view name);

// Sets the engine options and the UTF-8 locale in this process's environment, logging what it
// changed. Runs before the engine is loaded and before any other thread exists.
void prepare_engine_environment();

// Points the engine's cache of the installation's shared extensions into the private profile at
// `profile_url`. The installation's own cache is one folder for every engine on the machine: each
// start probes whether it may write there with a stamp file and, on the machine's first start,
// creates its folders, so engines starting side by side race on it.
void keep_shared_extensions_in(std::string_view profile_url);

}
