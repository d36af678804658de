/*
 * Puts questions to the document engine and has it write files, over one worker shared behind a
 * lock. A call takes a Hold, sends its requests through LokDoc, turns the reply into a typed
 * result with the parsers of the sheet library, and leaves early through TRY on a failure, the
 * Hold's destructor freeing the worker either way. Where later commands build on what was read,
 * the result also carries a revision stamp taken under the same Hold. The calls that produce files
 * give the engine a path and then read the file back, rename it or hand its path on. The recovery
 * point and the export free the worker before their own disk work, so a slow disk does not keep
 * other holders waiting.
 */
#include "office/lib/worker_calls.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "files/key/recovery_key.h"
#include "files/recovery/store.h"
#include "lok/sheet/naming.h"
#include "office/lib/office.h"
#include "office/lok/engine.h"
#include "platform/storage/file_io.h"
#include "platform/storage/stored.h"

namespace ulvo_office {

namespace {

namespace fs = std::filesystem;
using lok::Hold;
using ulvo_lok::client::LokClient;

constexpr char const* FILES = "ulvo_office::files";

// Shared by the recovery copies and the export folders. The atomic increment gives two threads
// different numbers even when they ask at the same moment.
std::atomic<std::uint64_t> g_names { 0 };

// Takes the client and not the shared worker: the caller already has the Hold, and query_data_area
// reads twice under a single one.
base::Result<std::optional<ulvo_lok::sheet::Selection>> read_range(LokClient& client, LokDoc const& doc)
{
    return ulvo_lok::sheet::parse_range(TRY(doc.command_values(client, ".uno:SelectedRange")));
}

base::Result<std::string> read_file(fs::path const& path)
{
    auto bytes = TRY(ulvo_platform::storage::read_file(path));
    // A read that succeeds without content means there is no such file. It becomes an error here,
    // because the callers have just had the engine write it.
    if (!bytes)
        return base::Error::not_found(fmt::format("the engine wrote no {}", path.string()));
    return std::move(*bytes);
}

// A name no earlier call used in this process, in the folder.
fs::path fresh_name(fs::path const& folder, std::string_view stem, std::string_view extension)
{
    // The process id keeps apart two processes that share a folder, the counter two calls in one
    // process: stem "recovery" and extension "ods" in process 4711 give "recovery-4711-0.ods",
    // then "recovery-4711-1.ods".
    return folder / fmt::format("{}-{}-{}.{}", stem, ::getpid(), g_names.fetch_add(1), extension);
}

// Removed as the scope ends, whatever path it ends by.
struct Removed {
    fs::path path;
    ~Removed()
    {
        // An empty path switches the removal off, which is how a caller that has dealt with the
        // file itself lets go of it. The result of unlink is dropped, as a destructor has nobody
        // to report it to.
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// A folder removed with everything in it as the scope ends, whatever path it ends by.
struct RemovedFolder {
    fs::path path;
    ~RemovedFolder()
    {
        // The overload with an error code reports a failed removal instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

base::Result<void> sync_file(fs::path const& path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so what
    // gets flushed is the file of that name itself.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return base::Error::from_errno(errno, path.string());
    int synced = ::fsync(fd);
    // Kept before close, which may set errno itself and hide why the flush failed.
    int code = errno;
    ::close(fd);
    if (synced != 0)
        return base::Error::from_errno(code, path.string());
    return {};
}

base::Result<void> export_into(LokClient& client, LokDoc const& doc, fs::path const& path, ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return doc.export_pdf(client, path, {});
    case ExportFormat::Csv: return doc.save_csv(client, path, U',');
    case ExportFormat::Tsv: return doc.save_csv(client, path, U'\t');
    }
    // Reached only with a value outside the enumerators, such as a number cast to the type. With
    // no default label in the switch, a compiler can warn when a new format is left out.
    return base::Error::invalid_input("no such export format");
}

}

base::Result<std::optional<DataArea>> query_data_area(SharedClient const& worker, LokDoc const& doc, bool widen)
{
    Hold held(worker, "the data area");
    auto reading = TRY(read_range(*held, doc));
    // Several ranges have no single area to report, so they give none, just as a missing selection
    // does.
    if (!reading || reading->ranges > 1)
        return std::nullopt;
    // A range without a colon is one cell: "B3" is widened, while "B3:D9" is kept as the user
    // chose it.
    if (widen && !reading->range.empty() && reading->range.find(':') == std::string::npos) {
        // Copied before the action moves the selection, as this is the only record of where the
        // cursor was.
        auto first = reading->range;
        TRY(doc.run_action(*held, "select.data", {}));
        auto widened = TRY(read_range(*held, doc));
        if (!widened)
            return std::nullopt;
        if (widened->data.empty())
            TRY(doc.run_action(*held, "cell.goto", { first }));
        reading = std::move(widened);
    }
    // Read after the widening and under the same Hold, so the stamp belongs to the state the
    // reading describes, with the actions above already in it.
    auto stamp = TRY(doc.revision_stamp(*held));
    auto parts = TRY(doc.parts(*held));
    return DataArea { std::move(*reading), stamp, parts.current };
}

base::Result<std::optional<ulvo_lok::sheet::Selection>> query_selected_range(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the selected range");
    return read_range(*held, doc);
}

base::Result<ChartOrPivot> query_charts_and_pivots(SharedClient const& worker, LokDoc const& doc, ChartOrPivot::Kind kind)
{
    Hold held(worker, "the chart or pivot table");
    ChartOrPivot found;
    // The two pivot kinds ask the same question, so they share the other branch. The member that
    // was not asked for stays empty.
    if (kind == ChartOrPivot::Kind::MakeChart)
        found.chart = TRY(ulvo_lok::sheet::analysis::parse_chart(TRY(doc.command_values(*held, ".uno:Chart"))));
    else
        found.pivot = TRY(ulvo_lok::sheet::analysis::parse_pivot_table(TRY(doc.command_values(*held, ".uno:PivotTable"))));
    return found;
}

base::Result<ConditionalFormats> query_conditional_formats(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the conditional formats");
    auto formats = TRY(ulvo_lok::sheet::data::parse_conditional_formats(TRY(doc.command_values(*held, ".uno:ConditionalFormats"))));
    // Braces evaluate from left to right and the Hold lasts past the return, so the stamp is read
    // after the formats with no other holder in between.
    return ConditionalFormats { std::move(formats), TRY(doc.revision_stamp(*held)) };
}

base::Result<std::vector<std::string>> query_cell_choices(SharedClient const& worker, LokDoc const& doc, std::uint32_t column, std::uint32_t row)
{
    Hold held(worker, "the cell's choices");
    return ulvo_lok::sheet::data::parse_choices(TRY(doc.command_values(*held, ulvo_lok::sheet::cell_query(".uno:DataSelectValues", column, row))));
}

base::Result<ulvo_lok::sheet::data::FilterValues> query_filter_values(SharedClient const& worker, LokDoc const& doc, std::uint32_t column, std::uint32_t row)
{
    Hold held(worker, "the filter values");
    return ulvo_lok::sheet::data::parse_filter_values(TRY(doc.command_values(*held, ulvo_lok::sheet::cell_query(".uno:AutoFilterValues", column, row))));
}

base::Result<std::string> query_cell_contents(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the cell contents");
    // Takes no cell address: the text is that of the selection at the time of the call, so the
    // caller must have the wanted cell selected beforehand.
    return doc.selected_text(*held);
}

base::Result<ulvo_lok::sheet::PrintLayout> query_print_layout(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the print layout");
    return ulvo_lok::sheet::parse_print_layout(TRY(doc.command_values(*held, ".uno:PrintLayout")));
}

base::Result<std::vector<ulvo_lok::sheet::DefinedName>> query_defined_names(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the defined names");
    return ulvo_lok::sheet::parse_names(TRY(doc.command_values(*held, ".uno:DefinedNames")));
}

base::Result<NameCheckReply> query_name_check(SharedClient const& worker, LokDoc const& doc, std::string const& name)
{
    Hold held(worker, "the name check");
    // The list and the check share one Hold, so that the verdict on the name is about the same set
    // of names that is returned with it.
    auto names = TRY(ulvo_lok::sheet::parse_names(TRY(doc.command_values(*held, ".uno:DefinedNames"))));
    auto check = TRY(ulvo_lok::sheet::parse_name_check(TRY(doc.command_values(*held, ulvo_lok::sheet::name_check_query(name)))));
    return NameCheckReply { std::move(names), check };
}

base::Result<ulvo_lok::sheet::SheetProtection> query_sheet_protection(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the sheet protection");
    return ulvo_lok::sheet::parse_protection(TRY(doc.command_values(*held, ".uno:SheetProtection")));
}

base::Result<bool> unprotect_sheet(SharedClient const& worker, LokDoc const& doc, std::string argument)
{
    Hold held(worker, "the sheet protection command");
    // Not wrapped in TRY, because a failure is not yet the answer: the sheet's actual protection
    // decides below.
    auto ran = doc.run_secret_action(*held, "sheet.protect", argument);
    if (ran)
        return true;
    // Asked only after a failed command. If this query fails too, its error is returned and the
    // command's own is dropped.
    auto protection = TRY(ulvo_lok::sheet::parse_protection(TRY(doc.command_values(*held, ".uno:SheetProtection"))));
    if (protection.is_protected)
        return false;
    // What the user asked for happened: the failure is the engine's report, not theirs.
    LOG_WARN(TARGET, "office: the sheet is unprotected, though its command failed: {}", ran.error().text());
    return true;
}

base::Result<void> protect_sheet(SharedClient const& worker, LokDoc const& doc, std::string argument)
{
    Hold held(worker, "the sheet protection command");
    return doc.run_secret_action(*held, "sheet.protect", argument);
}

base::Result<ulvo_lok::sheet::data::ValidationRule> query_validation(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the validation rule");
    return ulvo_lok::sheet::data::parse_validation(TRY(doc.command_values(*held, ".uno:Validation")));
}

base::Result<SheetList> query_sheet_list(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the sheet list");
    // The stamp comes before the list: had anything changed between the two requests, the stamp
    // would be the older one, and the list would never be paired with too new a stamp.
    auto stamp = TRY(doc.revision_stamp(*held));
    return SheetList { TRY(doc.parts(*held)), stamp };
}

base::Result<SheetReferences> query_sheet_references(SharedClient const& worker, LokDoc const& doc, std::string name, std::uint64_t index)
{
    Hold held(worker, "the sheet references");
    auto stamp = TRY(doc.revision_stamp(*held));
    auto parts = TRY(doc.parts(*held));
    // The size is tested first, so the index is not used past the end. Position and name must both
    // match: asked for "Costs" at 2 after a sheet was inserted before it, index 2 holds another
    // name and the call fails. A renamed sheet fails in the same way.
    if (index >= parts.parts.size() || parts.parts[index].name != name)
        return base::Error::other(fmt::format("stale: sheet {} moved", index));
    auto references = TRY(ulvo_lok::sheet::parse_sheet_references(TRY(doc.command_values(*held, ulvo_lok::sheet::sheet_references_query(index)))));
    return SheetReferences { std::move(references), stamp, std::move(name), index };
}

base::Result<ulvo_lok::client::CommandStates> query_command_states(SharedClient const& worker, LokDoc const& doc, std::vector<std::string> const& commands)
{
    Hold held(worker, "the command states");
    return ulvo_lok::client::query_command_states(*held, doc, commands);
}

base::Result<std::string> query_undo_text(SharedClient const& worker, LokDoc const& doc)
{
    Hold held(worker, "the undo list");
    return doc.command_values(*held, ".uno:Undo");
}

base::Result<Saved> save_through_engine(SharedClient const& worker, LokDoc const& doc, fs::path const& work_folder, std::string const& extension)
{
    Hold held(worker, "the save");
    auto path = work_folder / fmt::format("save.{}", extension);
    TRY(doc.save_and_own(*held, path, extension));
    // Read while the worker is still held: the file name is the same for every save with this
    // extension in the folder, so a later save could otherwise overwrite it halfway through. The
    // file is not removed, as the document now belongs to it.
    auto bytes = TRY(read_file(path));
    LOG_INFO(FILES, "office: the kernel wrote {} bytes of {}", bytes.size(), extension);
    auto undo = TRY(doc.command_values(*held, ".uno:Undo"));
    return Saved { std::move(bytes), std::move(undo) };
}

base::Result<void> write_recovery_point(SharedClient const& worker, LokDoc const& doc, RecoveryCapture const& capture)
{
    Removed copy { fresh_name(capture.work_folder, "recovery", capture.format) };
    {
        // Only the engine's copy needs the worker: typing waits for nothing after it.
        Hold held(worker, "the recovery point");
        TRY(doc.save_to_read_back(*held, copy.path, capture.format));
    }
    auto bytes = TRY(read_file(copy.path));
    // Removed by hand so that a failure is reported and stops the call before a point is stored.
    // On that path the guard still has its name and tries once more.
    if (::unlink(copy.path.c_str()) != 0)
        return base::Error::from_errno(errno, fmt::format("cannot remove {}", copy.path.string()));
    // The file is gone, so the guard must not unlink that name again when the scope ends.
    copy.path.clear();
    auto limits = TRY(ulvo_platform::storage::recovery_limits(capture.kind));
    std::optional<std::array<std::uint8_t, 32>> key;
    // A key is set only for a sealed point, and a key in the capture comes before the process's
    // own. Without sealing, the store gets none, even if the capture holds one.
    if (capture.sealed)
        key = capture.key ? *capture.key : ulvo_files::key::recovery_key().bytes;
    ulvo_files::recovery::Store store(capture.store, key);
    // Seven days, as 7 × 86400 seconds. The other two limits depend on the kind of program.
    store.max_age = std::chrono::seconds(604800);
    store.max_points = limits.keep;
    constexpr std::uint64_t MEGABYTE = 1048576;
    // Testing by division avoids the overflow: up to 17592186044415 megabytes the product fits
    // into 64 bits, and above that the limit stays at the largest value instead of wrapping round
    // to a small one. A limit of 50 gives 52428800 bytes.
    store.max_bytes = limits.megabytes > std::numeric_limits<std::uint64_t>::max() / MEGABYTE ? std::numeric_limits<std::uint64_t>::max() : limits.megabytes * MEGABYTE;
    // A view into the bytes read above, not a copy, so they have to stay alive and unchanged until
    // write_point returns.
    auto content = std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(ulvo_files::recovery::Clock::now());
    TRY(store.write_point(content, std::nullopt, now));
    return {};
}

base::Result<void> export_sheet(SharedClient const& worker, LokDoc const& doc, fs::path const& target, ExportFormat format)
{
    // A bare name such as "list.csv" has an empty parent, which stands for the current folder.
    auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    auto extension = format == ExportFormat::Pdf ? "pdf" : format == ExportFormat::Csv ? "csv"
                                                                                       : "tsv";
    // The engine writes a temporary file and a lock of its own beside what it exports, which a
    // worker killed meanwhile leaves behind: it writes inside a private folder beside the target
    // (the same disk, so the rename stays atomic), which goes with all it holds.
    RemovedFolder stage { fresh_name(folder, fmt::format(".{}", target.filename().string()), "export") };
    // mkdir fails when the name exists already, so going on means that the folder is this call's
    // own. Mode 0700 lets in only the owner.
    if (::mkdir(stage.path.c_str(), 0700) != 0) {
        auto failed = base::Error::from_errno(errno, stage.path.string());
        // This call did not create the folder, so the guard must not delete whatever stands under
        // that name.
        stage.path.clear();
        return failed;
    }
    auto temporary = stage.path / fmt::format("export.{}", extension);
    {
        Hold held(worker, "the export");
        TRY(export_into(*held, doc, temporary, format));
    }
    // Must come before the rename: otherwise a crash could leave the target's name on a file whose
    // content had not reached the disk, with the old content already gone.
    TRY(sync_file(temporary));
    // The rename's own flush is left to the system, whose journal commit follows within seconds:
    // after a crash the folder holds the old file or the new one, both whole, and an export can be
    // made again. Waiting for it costs another commit, about 2 % of a 20-page export.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return base::Error::from_errno(errno, target.string());
    return {};
}

base::Result<fs::path> print_to_pdf(SharedClient const& worker, LokDoc const& doc, fs::path const& work_folder)
{
    // One counter for the whole process, whichever document is printed. A failed job uses up its
    // number too.
    static std::atomic<std::uint64_t> jobs { 0 };
    auto path = work_folder / fmt::format("print-{}.pdf", jobs.fetch_add(1));
    Hold held(worker, "the print file");
    if (auto exported = doc.export_pdf(*held, path, {}); !exported) {
        ::unlink(path.c_str());
        // A partly written file is removed first. After a success the file stays, and removing it
        // is left to whoever receives the path.
        return exported.error();
    }
    return path;
}

}
