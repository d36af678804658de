#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/menu/command_states.h"
#include "lok/sheet/analysis.h"
#include "lok/sheet/data.h"
#include "lok/sheet/names.h"
#include "lok/sheet/page.h"
#include "lok/sheet/selection.h"
#include "platform/app_kind.h"

// The window's engine calls. Each holds the worker lock from its first request to its last, so the
// engine sees nothing of other holders in between, and returns one result; none touches the window.
namespace ulvo_office {

using ulvo_lok::client::LokDoc;
using ulvo_lok::client::SharedClient;

struct DataArea {
    ulvo_lok::sheet::Selection reading;
    // The document as it stood when the reading was taken, for the commands that follow it.
    LokDoc stamp;
    std::uint64_t part { 0 };

    bool operator==(DataArea const&) const = default;
};

// The selection's reading, a one-cell selection widened to its data area when asked (the cursor
// put back when there is none); none when several ranges are selected or nothing is.
base::Result<std::optional<DataArea>> query_data_area(SharedClient const& worker, LokDoc const& doc, bool widen);
base::Result<std::optional<ulvo_lok::sheet::Selection>> query_selected_range(SharedClient const& worker, LokDoc const& doc);

struct ChartOrPivot {
    enum class Kind : std::uint8_t { MakePivot = 0,
        RefreshPivot = 1,
        MakeChart = 2 };
    std::optional<ulvo_lok::sheet::analysis::ChartInfo> chart;
    std::optional<ulvo_lok::sheet::analysis::PivotInfo> pivot;
};
base::Result<ChartOrPivot> query_charts_and_pivots(SharedClient const& worker, LokDoc const& doc, ChartOrPivot::Kind kind);

struct ConditionalFormats {
    std::vector<ulvo_lok::sheet::data::ConditionalFormat> formats;
    LokDoc stamp;

    bool operator==(ConditionalFormats const&) const = default;
};
base::Result<ConditionalFormats> query_conditional_formats(SharedClient const& worker, LokDoc const& doc);
base::Result<std::vector<std::string>> query_cell_choices(SharedClient const& worker, LokDoc const& doc, std::uint32_t column, std::uint32_t row);
base::Result<ulvo_lok::sheet::data::FilterValues> query_filter_values(SharedClient const& worker, LokDoc const& doc, std::uint32_t column, std::uint32_t row);
base::Result<std::string> query_cell_contents(SharedClient const& worker, LokDoc const& doc);
base::Result<ulvo_lok::sheet::PrintLayout> query_print_layout(SharedClient const& worker, LokDoc const& doc);
base::Result<std::vector<ulvo_lok::sheet::DefinedName>> query_defined_names(SharedClient const& worker, LokDoc const& doc);

struct NameCheckReply {
    std::vector<ulvo_lok::sheet::DefinedName> names;
    ulvo_lok::sheet::NameCheck check;
};
base::Result<NameCheckReply> query_name_check(SharedClient const& worker, LokDoc const& doc, std::string const& name);
base::Result<ulvo_lok::sheet::SheetProtection> query_sheet_protection(SharedClient const& worker, LokDoc const& doc);
// True when the sheet is unprotected now (a command that failed with the sheet unprotected all the
// same counts, its error logged); false when the engine refused it and the sheet stays protected
// (a wrong password). The argument holds the password: it is wiped once sent.
base::Result<bool> unprotect_sheet(SharedClient const& worker, LokDoc const& doc, std::string argument);
// Protects the sheet with the argument's password and allow list; the engine's refusal (an option
// it cannot allow) is the error. The argument is wiped once sent.
base::Result<void> protect_sheet(SharedClient const& worker, LokDoc const& doc, std::string argument);
base::Result<ulvo_lok::sheet::data::ValidationRule> query_validation(SharedClient const& worker, LokDoc const& doc);

struct SheetList {
    ulvo_lok::client::PartList parts;
    // The document as it stood when the list was read.
    LokDoc stamp;
};
// The sheets with the document's stamp as they stand when read: a command sent at this stamp is
// refused only for a change made after the read.
base::Result<SheetList> query_sheet_list(SharedClient const& worker, LokDoc const& doc);

struct SheetReferences {
    ulvo_lok::sheet::SheetReferences references;
    LokDoc stamp;
    std::string name;
    std::uint64_t index { 0 };
};
// Fails with "stale: sheet <index> moved" when another sheet stands at the index by now.
base::Result<SheetReferences> query_sheet_references(SharedClient const& worker, LokDoc const& doc, std::string name, std::uint64_t index);
base::Result<ulvo_lok::client::CommandStates> query_command_states(SharedClient const& worker, LokDoc const& doc, std::vector<std::string> const& commands);
base::Result<std::string> query_undo_text(SharedClient const& worker, LokDoc const& doc);

struct Saved {
    std::string bytes;
    std::string undo;
};
// Saves into "save.<extension>" of the document's work folder, which the document then belongs
// to, and reads the file and the undo list back.
base::Result<Saved> save_through_engine(SharedClient const& worker, LokDoc const& doc, std::filesystem::path const& work_folder, std::string const& extension);

struct RecoveryCapture {
    // The document's work folder: the copy gets a fresh name there and is removed on every path.
    std::filesystem::path work_folder;
    std::string format;
    std::filesystem::path store;
    bool sealed { false };
    ulvo_platform::AppKind kind { ulvo_platform::AppKind::UlvoTable };
    // The key of a sealed point; the process's recovery key when none.
    std::optional<std::array<std::uint8_t, 32>> key {};
};
base::Result<void> write_recovery_point(SharedClient const& worker, LokDoc const& doc, RecoveryCapture const& capture);

enum class ExportFormat : std::uint8_t { Pdf = 0,
    Csv = 1,
    Tsv = 2 };
// The target is replaced whole or not at all: the engine writes into a private folder beside it,
// its file is flushed to disk and renamed over the target, and the folder goes with whatever the
// engine left in it, also when the worker died meanwhile.
base::Result<void> export_sheet(SharedClient const& worker, LokDoc const& doc, std::filesystem::path const& target, ExportFormat format);
// Every page as PDF into "print-<n>.pdf" of the document's work folder, a new file per job.
base::Result<std::filesystem::path> print_to_pdf(SharedClient const& worker, LokDoc const& doc, std::filesystem::path const& work_folder);

}
