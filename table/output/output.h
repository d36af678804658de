#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_chooser.h"
#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "office/lib/worker_calls.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// Export and print: the format picked in the export dialog, the target in the desktop's save
// panel, the engine writing the file; printing through a PDF the engine writes into the tab's
// work folder and the desktop's print dialog.
namespace ulvo_table::output {

inline constexpr char const* TARGET = "ulvo_table::output";

using ulvo_office::ExportFormat;

// "pdf", "csv" and "tsv": the format's key in the dialog and its file extension.
std::string_view format_key(ExportFormat format);
// The key's format; none for any other key.
std::optional<ExportFormat> format_of_key(std::string_view key);
// "Pdf", "Csv", "Tsv", as the log names them.
std::string_view format_name(ExportFormat format);
// The tab's name cut before its last ".", then the format's extension: Book.ods gives Book.pdf,
// Report gives Report.csv, ".ods" just ".pdf".
std::string suggested_name(std::string_view tab_name, ExportFormat format);

// The export dialog for the tab, PDF first.
void open_export(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);
// The dialog while the slot holds the export dialog.
std::optional<ivra::ElementBox> export_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);
// The dialog's confirm: the dialog closed, then the save panel in the tab's save folder.
void choose_export_path(book::Book& book, ivra::Context<book::Book>& cx);
// The save panel's answer: its failure told, a cancel only logged, a path exported to.
void export_panel_reply(book::Book& book, std::uint64_t tab, ExportFormat format, base::NewPathAnswer answer, ivra::Window& window, ivra::Context<book::Book>& cx);
// Once the input typed before it reached the engine: refused for a path a tab has open, else
// written by the engine and told as done, with the file to open, or failed.
void export_to(book::Book& book, std::uint64_t tab, std::filesystem::path target, ExportFormat format, ivra::Window& window, ivra::Context<book::Book>& cx);
void on_export_done(book::Book& book, base::Result<void> outcome, std::filesystem::path const& target, ivra::Context<book::Book>& cx);

// The tab printed through a PDF of all its sheets, once the input typed before it reached the
// engine.
void print(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);
// The engine's PDF handed to the print task, or its failure told.
void on_print_pdf(book::Book& book, base::Result<std::filesystem::path> pdf, ivra::Context<book::Book>& cx);

}
