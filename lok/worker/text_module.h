#pragma once

#include <cstddef>

// The engine check paints a text document, which brings the engine's text module into memory: some
// 14 MiB of its code, which a worker that shows a sheet never runs again.
namespace ulvo_lok::worker {

// Lets the text module's code and read-only data go back to the page cache: the pages are the
// file's own, so a later text document reads them in again as they were. Gives the bytes let go;
// none when the module is not loaded.
std::size_t drop_text_module_pages();

// The same for the libraries the engine starts for work it does once, at the check and as the first
// document is readied: its metadata store with the web and TLS libraries that start with it, NSS
// with its certificate database, the locale data of the languages a sheet does not use, and what
// serves the start and the load alone (the import filter and its parsers among them); and the pages
// of the engine's own modules, which read in again what a shown document runs.
std::size_t drop_started_once_pages();

}
