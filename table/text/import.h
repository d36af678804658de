#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text/import.h"

// Text files opened through the import dialog: the import an opened file becomes, its preview
// and what the engine opens it with.
namespace ulvo_table::text {

using base::text::ColumnKind;
using base::text::TextEncoding;

inline constexpr char const* TARGET = "ulvo_table::text";

// One text import, from the read of its file to its confirm.
struct ImportEntry {
    std::filesystem::path path;
    // One per column; empty until the first preview.
    std::vector<ColumnKind> column_kinds {};
    char32_t separator { U',' };
    std::optional<char32_t> quote { U'"' };
    TextEncoding encoding { TextEncoding::Utf8 };
    std::vector<std::vector<std::string>> preview_rows {};
    // Read once; every preview decodes these same bytes again.
    std::shared_ptr<std::string const> bytes {};
    // Previews started; a result of an older one is stale.
    std::uint64_t generation { 0 };
    bool broken { false };
    // A preview runs or is due: the dialog cannot be confirmed.
    bool busy { true };
    // The keyboard was put on the dialog's Open button, once it could be pressed.
    bool keyboard_on_open { false };
};

// Background: the whole file (at most base::text::MAX_IMPORT_BYTES), its separator and encoding
// guessed, the Chinese interface taking undecodable bytes for GB18030.
base::Result<ImportEntry> read_import(std::filesystem::path const& path, bool chinese);

// What a preview started with, handed to the background.
struct PreviewRequest {
    TextEncoding encoding;
    char32_t separator;
    std::optional<char32_t> quote;
    std::shared_ptr<std::string const> bytes;
    std::uint64_t generation;
};

// A preview's outcome, with what it was made from to match it to the entry still shown.
struct PreviewResult {
    base::text::Preview preview;
    std::shared_ptr<std::string const> bytes;
    std::uint64_t generation;
};

// Background: the preview of the request.
PreviewResult parse_preview(PreviewRequest const& request);

// The path the imported document gets in its work folder: `work` / `name` when the name is one
// plain file name, else `work` / "import.csv". Never anything outside `work`.
std::filesystem::path import_target(std::filesystem::path const& work, std::string_view name);

// The options the engine opens the confirmed text with.
struct ImportOptions {
    char32_t separator;
    std::optional<char32_t> quote;
    std::uint8_t encoding;
    std::vector<std::uint8_t> column_kinds;
};
ImportOptions import_options(ImportEntry const& entry);

}
